// JSON speed beside Node's own: parses and writes the same GeoJSON-like text
// (default 12 MB; BENCH_MB to change) with JSON.parse/JSON.stringify in this
// process and with kiv::json through `kivtool jsonbench`, and prints MB/s
// side by side. Best of BENCH_ROUNDS rounds (default 5) on both sides.
//
//   node bench/json-vs-node.mjs            (after a Release build in build/)
//   KIV_TOOL=other/kivtool node bench/json-vs-node.mjs
//   BENCH_KEEP=1 node bench/json-vs-node.mjs   (keeps the text file for profiling)
//
// "first call" is the first parse in each process: the kernel's tree (about
// eleven times the text) then meets fresh memory, whose page faults weigh
// heavily on virtual machines; the other rows are the best of the rounds.
import { spawnSync } from 'node:child_process';
import { writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const toolPath = process.env.KIV_TOOL ?? path.join(root, 'build/kivtool');
const targetBytes = Number(process.env.BENCH_MB ?? 12) * 1e6;
const rounds = Number(process.env.BENCH_ROUNDS ?? 5);

// A survey project's features: points with properties, tracks as line
// strings and parcels as polygons, coordinates with surveyed precision.
function makeFeatureCollection(bytes) {
  let seed = 12345;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const lon = () => Number((116 + random()).toFixed(7));
  const lat = () => Number((39 + random()).toFixed(7));
  const names = ['钻孔', '测点', '水位观测', 'Borehole', 'Station', '剖面线'];
  const features = [];
  let estimate = 0;
  for (let id = 0; estimate < bytes; id++) {
    const kind = id % 3;
    let geometry;
    if (kind === 0) {
      geometry = { type: 'Point', coordinates: [lon(), lat(), Number((random() * 500).toFixed(2))] };
    } else {
      const ring = Array.from({ length: 10 + Math.floor(random() * 60) }, () => [lon(), lat()]);
      geometry = kind === 1 ? { type: 'LineString', coordinates: ring }
        : { type: 'Polygon', coordinates: [[...ring, ring[0]]] };
    }
    const feature = {
      type: 'Feature',
      id: `f-${id}`,
      properties: {
        name: `${names[id % names.length]} ${id}`,
        depth: Number((random() * 80).toFixed(3)),
        status: ['planned', 'arrived', 'drilling', 'done'][id % 4],
        verified: id % 5 === 0,
        note: id % 7 === 0 ? null : '第 "A" 区\t复测',
        updatedAt: '2026-12-14T10:00:00.000Z',
      },
      geometry,
    };
    estimate += JSON.stringify(feature).length * 1.05;
    features.push(feature);
  }
  return { type: 'FeatureCollection', features };
}

function best(work) {
  let seconds = Infinity;
  let result;
  for (let i = 0; i < rounds; i++) {
    const start = process.hrtime.bigint();
    result = work();
    seconds = Math.min(seconds, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return { seconds, result };
}

const text = JSON.stringify(makeFeatureCollection(targetBytes));
const bytes = Buffer.byteLength(text);
const dir = mkdtempSync(path.join(tmpdir(), 'kiv-bench-'));
const file = path.join(dir, 'features.geojson');
writeFileSync(file, text);

const coldStart = process.hrtime.bigint();
JSON.parse(text);
const coldParseMBps = bytes / 1e6 / (Number(process.hrtime.bigint() - coldStart) / 1e9);
const parsed = best(() => JSON.parse(text));
const stringified = best(() => JSON.stringify(parsed.result));
const pretty = best(() => JSON.stringify(parsed.result, null, 2));
const nodeMBps = {
  parse: bytes / 1e6 / parsed.seconds,
  dump: Buffer.byteLength(stringified.result) / 1e6 / stringified.seconds,
  pretty: Buffer.byteLength(pretty.result) / 1e6 / pretty.seconds,
};

const run = spawnSync(toolPath, ['jsonbench', file, String(rounds)], { encoding: 'utf8' });
if (process.env.BENCH_KEEP) console.log(`text kept in ${file}`); else rmSync(dir, { recursive: true, force: true });
if (run.status !== 0) throw new Error(`kivtool jsonbench failed: ${run.stderr}`);
const ours = JSON.parse(run.stdout);

console.log(`GeoJSON-like text: ${(bytes / 1e6).toFixed(1)} MB, best of ${rounds} rounds, Node ${process.version}`);
console.log(`kiv dump equals the input text: ${ours.sameText}`);
const row = (label, kivMBps, nodeValue) =>
  console.log(`${label.padEnd(22)} kiv ${kivMBps.toFixed(0).padStart(6)} MB/s   Node ${nodeValue.toFixed(0).padStart(6)} MB/s   ratio ${(kivMBps / nodeValue).toFixed(2)}`);
row('parse', ours.parseMBps, nodeMBps.parse);
row('parse, first call', ours.coldParseMBps, coldParseMBps);
row('dump (compact)', ours.dumpMBps, nodeMBps.dump);
row('dumpPretty(2)', ours.prettyMBps, nodeMBps.pretty);
console.log(`(kiv frees a parsed tree at ${ours.freeMBps.toFixed(0)} MB/s, not counted above)`);
