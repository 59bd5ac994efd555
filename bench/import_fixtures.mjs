// Survey files for the import benchmarks, made on the spot from a fixed
// seed (no data is kept in the repository): a recorded GPX track, a KML line
// whose coordinates stand on one line, and a spreadsheet-style CSV of
// boreholes. Each writer takes the file path and a size in records.
//
//   node bench/import_fixtures.mjs FOLDER   (writes the three default files
//                                            there, for profiling by hand)
import { openSync, writeSync, closeSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const defaults = { gpxPoints: 100_000, kmlCoordinates: 500_000, csvRows: 200_000 };

function seededRandom(seed) {
  return () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
}

// Writes the pieces `next(i)` for i = 0 .. count - 1 between a head and a
// tail, in chunks of about a megabyte.
function writePieces(file, head, count, next, tail) {
  const fd = openSync(file, 'w');
  let chunk = head;
  for (let i = 0; i < count; i += 1) {
    chunk += next(i);
    if (chunk.length >= 1 << 20) {
      writeSync(fd, chunk);
      chunk = '';
    }
  }
  writeSync(fd, chunk + tail);
  closeSync(fd);
}

// One track of one segment, each point with elevation and time: about
// 90 bytes a point, as a handheld receiver writes them.
export function writeGpx(file, points = defaults.gpxPoints) {
  const random = seededRandom(20260101);
  const time = (i) => new Date(Date.UTC(2024, 4, 1, 8) + i * 1000).toISOString().replace('.000', '');
  writePieces(file,
    '<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="bench" xmlns="http://www.topografix.com/GPX/1/1">\n' +
    '<trk><name>测线 1</name><trkseg>\n',
    points,
    (i) => `<trkpt lat="${(39 + random()).toFixed(6)}" lon="${(116 + random()).toFixed(6)}">` +
      `<ele>${(50 + random() * 10).toFixed(1)}</ele><time>${time(i)}</time></trkpt>\n`,
    '</trkseg></trk>\n</gpx>\n');
}

// One LineString placemark whose tuples are all on one line, separated by
// blanks, without altitude: about 22 bytes a coordinate.
export function writeKml(file, coordinates = defaults.kmlCoordinates) {
  const random = seededRandom(20260202);
  writePieces(file,
    '<?xml version="1.0" encoding="UTF-8"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>bench</name>\n' +
    '<Placemark><name>测线</name><LineString><coordinates>',
    coordinates,
    (i) => `${i > 0 ? ' ' : ''}${(116 + random()).toFixed(7)},${(39 + random()).toFixed(6)}`,
    '</coordinates></LineString></Placemark>\n</Document></kml>\n');
}

// Boreholes with code, latitude, longitude, depth, type and note.
export function writeCsv(file, rows = defaults.csvRows) {
  const random = seededRandom(20260303);
  writePieces(file, '孔号,纬度,经度,孔深,类型,备注\n', rows,
    (i) => `ZK${String(i + 1).padStart(6, '0')},${(39 + random()).toFixed(7)},${(116 + random()).toFixed(7)},` +
      `${(10 + random() * 40).toFixed(1)},${i % 3 === 0 ? '探井' : 'borehole'},${i % 5 === 0 ? '已完成' : ''}\n`,
    '');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2];
  if (!folder) {
    console.error('usage: node bench/import_fixtures.mjs FOLDER');
    process.exit(2);
  }
  mkdirSync(folder, { recursive: true });
  writeGpx(path.join(folder, 'track.gpx'));
  writeKml(path.join(folder, 'line.kml'));
  writeCsv(path.join(folder, 'boreholes.csv'));
}
