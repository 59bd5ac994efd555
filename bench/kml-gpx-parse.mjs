// KML and GPX reading speed beside GDAL and togeojson: one generated file of
// each kind (default 100 MB; BENCH_MB to change) read by `kivtool gpx-read` /
// `kivtool kml-read` (records printed as JSON), converted to GeoJSON by
// `ogr2ogr` (GPX: its track_points layer, the per-point records), and read
// by @tmcw/togeojson over @xmldom/xmldom in a Node process (the text parsed,
// converted and stringified). Wall time of each whole process, one run each.
//
//   node bench/kml-gpx-parse.mjs           (after a Release build in build/)
//   BENCH_MB=20 node bench/kml-gpx-parse.mjs
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, openSync, writeSync, closeSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const toolPath = process.env.KIV_TOOL ?? path.join(root, 'build/kivtool');
const targetBytes = Number(process.env.BENCH_MB ?? 100) * 1e6;

let seed = 20261214;
const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
const lon = () => (116 + random()).toFixed(7);
const lat = () => (39 + random()).toFixed(7);

// Writes chunks from `next()` until the file reaches the target size.
function writeFile(file, head, next, tail) {
  const fd = openSync(file, 'w');
  let size = 0;
  const put = (text) => { writeSync(fd, text); size += Buffer.byteLength(text); };
  put(head);
  while (size < targetBytes) put(next());
  put(tail);
  closeSync(fd);
}

function gpxTrack(n) {
  const points = [];
  for (let i = 0; i < 500; i += 1) {
    const second = String(i % 60).padStart(2, '0');
    points.push(`<trkpt lat="${lat()}" lon="${lon()}"><ele>${(50 + random() * 10).toFixed(2)}</ele>` +
      `<time>2024-05-01T08:${String(Math.floor(i / 60) % 60).padStart(2, '0')}:${second}Z</time></trkpt>`);
  }
  return `<trk><name>测线 ${n}</name><trkseg>\n${points.join('\n')}\n</trkseg></trk>\n`;
}

function kmlPlacemarks(n) {
  const tuples = (k) => Array.from({ length: k }, () => `${lon()},${lat()},${(random() * 100).toFixed(2)}`);
  const ring = tuples(40);
  ring.push(ring[0]);
  return `<Placemark><name>孔 ${n}</name><description>钻孔 &amp; 记录</description><Point><coordinates>${tuples(1)[0]}</coordinates></Point></Placemark>\n` +
    `<Placemark><name>线 ${n}</name><LineString><coordinates>\n${tuples(200).join('\n')}\n</coordinates></LineString></Placemark>\n` +
    `<Placemark><name>面 ${n}</name><Polygon><outerBoundaryIs><LinearRing><coordinates>\n${ring.join('\n')}\n</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>\n`;
}

const togeojsonScript = (kind) => `
  import { readFileSync } from 'node:fs';
  import { DOMParser } from '@xmldom/xmldom';
  import { ${kind} } from '@tmcw/togeojson';
  const doc = new DOMParser().parseFromString(readFileSync(process.argv[1], 'utf8'), 'text/xml');
  process.stdout.write(String(JSON.stringify(${kind}(doc)).length));`;

function timed(command, args, options = {}) {
  const start = process.hrtime.bigint();
  const run = spawnSync(command, args, { maxBuffer: 1 << 30, ...options });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (run.status !== 0) return `failed (${String(run.stderr ?? run.error).slice(0, 200).trim()})`;
  return `${seconds.toFixed(2)} s`;
}

const dir = mkdtempSync(path.join(tmpdir(), 'kiv-bench-xml-'));
try {
  const gpxFile = path.join(dir, 'bench.gpx');
  const kmlFile = path.join(dir, 'bench.kml');
  let n = 0;
  writeFile(gpxFile, '<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="bench" xmlns="http://www.topografix.com/GPX/1/1">\n',
    () => gpxTrack((n += 1)), '</gpx>\n');
  writeFile(kmlFile, '<?xml version="1.0" encoding="UTF-8"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>bench</name>\n',
    () => kmlPlacemarks((n += 1)), '</Document></kml>\n');

  const rows = [];
  for (const [kind, file, layer] of [['gpx', gpxFile, ['track_points']], ['kml', kmlFile, []]]) {
    const mb = (statSync(file).size / 1e6).toFixed(1);
    const out = path.join(dir, `${kind}.geojson`);
    rows.push([`${kind} ${mb} MB`, 'kivtool', timed(toolPath, [`${kind}-read`, file], { stdio: ['ignore', 'ignore', 'pipe'] })]);
    rows.push(['', 'ogr2ogr', timed('ogr2ogr', ['-f', 'GeoJSON', out, file, ...layer])]);
    rows.push(['', 'togeojson', timed(process.execPath, ['--max-old-space-size=16000', '--input-type=module', '-e', togeojsonScript(kind), file],
      { cwd: root })]);
    rmSync(out, { force: true });
  }
  for (const row of rows) console.log(row[0].padEnd(16), row[1].padEnd(10), row[2]);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
