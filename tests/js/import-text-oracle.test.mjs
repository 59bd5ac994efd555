// The full import result's text and numbers against Node's own JSON and
// number readers, on seeded files (seed printed on failure):
//  - importFileJson writes exactly the text JSON.stringify writes for what
//    JSON.parse reads from it: every escape, every number form (null for
//    what is not finite, "0" for -0) and every optional member as a JSON
//    writer makes them, however hostile the names and texts;
//  - the numbers of CSV cells, KML tuples and GPX attributes read as
//    parseFloat reads the same decimal texts, to the last bit, also for
//    long digit runs, halfway cases and exponents past the double range.
import test from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { ORACLE_SEED, mulberry32, withSeed } from './seeded_random.mjs';

const dir = scratchDir();
const write = (name, text) => {
  const file = path.join(dir, name);
  writeFileSync(file, text);
  return file;
};

const pick = (random, list) => list[random() % list.length];
const chance = (random, percent) => random() % 100 < percent;

// Texts as they stand in a file: quotes, backslashes, control bytes, XML
// references and sections, characters JSON writers treat specially.
const TEXTS = ['', ' ', 'plain', '孔 1', 'a "q" b', 'back\\slash\\', 'ctl\x01\x08\x0b\x1f\x7f', 'tab\there',
  'lf\ncr\rff\f', '&amp;&lt;&#x4e2d;&#0;', '<![CDATA[x<y]]>', 'é', '\u2028\u2029', '😀', '/solidus'];
// Numbers of every form the readers meet, and texts that are none.
const NUMBERS = ['0', '-0', '30', '120.25', '1e21', '1e-7', '-1.8449198372889998e-6', '5e-324', '1.7976931348623157e308',
  '1e400', '-1e400', '1e-400', '123456789012345678901', '0.1', '3.14159265358979323846', '12.5m', ' 7 ', 'abc', '',
  'inf', '-Infinity', 'nan', '0x10', '+5', '.5', '5.', '1e', '--1'];

function gpxFile(random) {
  const parts = ['<gpx>'];
  for (let t = 0; t < 1 + (random() % 3); t += 1) {
    parts.push('<trk>', chance(random, 70) ? `<name>${pick(random, TEXTS)}</name>` : '');
    for (let s = 0; s < 1 + (random() % 3); s += 1) {
      parts.push('<trkseg>');
      for (let p = 0; p < random() % 5; p += 1) {
        const children = [['ele', NUMBERS], ['time', TEXTS], ['name', TEXTS]]
          .filter(() => chance(random, 50)).map(([tag, list]) => `<${tag}>${pick(random, list)}</${tag}>`);
        parts.push(`<trkpt lat="${pick(random, NUMBERS)}" lon="${pick(random, NUMBERS)}">${children.join('')}</trkpt>`);
      }
      parts.push('</trkseg>');
    }
    parts.push('</trk>');
  }
  for (let w = 0; w < random() % 3; w += 1) parts.push(`<wpt lat="${pick(random, NUMBERS)}" lon="${pick(random, NUMBERS)}"/>`);
  parts.push('</gpx>');
  return parts.join('');
}

function kmlFile(random) {
  const parts = ['<kml><Document>'];
  for (let p = 0; p < 1 + (random() % 4); p += 1) {
    const kind = pick(random, ['Point', 'LineString', 'Polygon']);
    const tuples = Array.from({ length: 1 + (random() % 4) },
      () => Array.from({ length: 2 + (random() % 2) }, () => pick(random, NUMBERS)).join(','));
    parts.push('<Placemark>', chance(random, 80) ? `<name>${pick(random, TEXTS)}</name>` : '',
      chance(random, 50) ? `<description>${pick(random, TEXTS)}</description>` : '',
      `<${kind}><coordinates>${tuples.join(pick(random, [' ', '\n']))}</coordinates></${kind}></Placemark>`);
  }
  parts.push('</Document></kml>');
  return parts.join('');
}

const csvCell = (text) => (/[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text);

function csvFile(random) {
  const header = ['孔号', 'lat', 'lon', 'X坐标', 'Y坐标', 'depth', '类型', 'note'].filter(() => chance(random, 80));
  const rows = Array.from({ length: random() % 6 }, () => Array.from({ length: random() % (header.length + 2) },
    () => csvCell(chance(random, 50) ? pick(random, NUMBERS) : pick(random, TEXTS))).join(','));
  return [header.join(','), ...rows].join('\n');
}

test('importFileJson writes the text JSON.stringify writes for its own reading', withSeed(ORACLE_SEED, () => {
  const random = mulberry32(ORACLE_SEED);
  for (let i = 0; i < 200; i += 1) {
    for (const [name, text] of [[`t${i}.gpx`, gpxFile(random)], [`k${i}.kml`, kmlFile(random)], [`c${i}.csv`, csvFile(random)]]) {
      const result = kiv.importFileJson(write(name, text));
      assert.equal(result, JSON.stringify(JSON.parse(result)), `${name}: ${JSON.stringify(text)}`);
    }
  }
}));

// A decimal text that parseFloat and the C library read alike: optional
// minus, digits with an optional point, an optional exponent, and now and
// then a tail that ends the number.
function decimalText(random) {
  const digits = Array.from({ length: 1 + (random() % 25) }, () => String(random() % 10)).join('');
  const point = random() % (digits.length + 1);
  let text = `${chance(random, 30) ? '-' : ''}${digits.slice(0, point)}${chance(random, 80) ? '.' : ''}${digits.slice(point)}`;
  if (chance(random, 40)) text += `${pick(random, ['e', 'E'])}${pick(random, ['', '+', '-'])}${random() % 340}`;
  if (chance(random, 10)) text += pick(random, ['m', 'e', '.5', ',']);
  return text;
}

// A double written with more digits than it needs: its neighbours' halfway
// points lie within these texts' reach.
function closeToADouble(random) {
  const bits = new DataView(new ArrayBuffer(8));
  bits.setUint32(0, random());
  bits.setUint32(4, random());
  const x = bits.getFloat64(0);
  return Number.isFinite(x) ? x.toPrecision(17 + (random() % 5)) : '1';
}

// What the full result holds for a number text: absent when it does not
// read, null when it reads but is not finite, and -0 written as 0.
const expected = (text) => {
  const x = Number.parseFloat(text);
  if (Number.isNaN(x)) return undefined;
  if (x === 0) return 0;
  return Number.isFinite(x) ? x : null;
};

test('numbers of CSV cells, KML tuples and GPX attributes read as parseFloat reads them', withSeed(ORACLE_SEED, () => {
  const random = mulberry32(ORACLE_SEED + 1);
  const texts = Array.from({ length: 3000 }, () => (chance(random, 70) ? decimalText(random) : closeToADouble(random)))
    .filter((text) => expected(text) !== undefined);
  const note = (text) => `text ${text}`;

  const points = JSON.parse(kiv.importFileJson(write('numbers.csv', `lat,lon\n${texts.map((t) => `${t},1`).join('\n')}\n`))).points;
  texts.forEach((text, i) => assert.equal(points[i].lat, expected(text), note(text)));

  const tuples = texts.map((t) => `1,${t}`).join(' ');
  const line = JSON.parse(kiv.importFileJson(write('numbers.kml',
    `<Placemark><LineString><coordinates>${tuples}</coordinates></LineString></Placemark>`))).kmlFeatures[0].coordinates;
  texts.forEach((text, i) => assert.equal(line[i].lat, expected(text), note(text)));

  // GPX drops a point whose lat does not read, so only finite texts here.
  const finite = texts.filter((t) => expected(t) !== null);
  const trkpts = finite.map((t) => `<trkpt lat="${t}" lon="1"></trkpt>`).join('');
  const track = JSON.parse(kiv.importFileJson(write('numbers.gpx', `<trk><trkseg>${trkpts}</trkseg></trk>`))).gpxTracks[0].points;
  finite.forEach((text, i) => assert.equal(track[i].lat, expected(text), note(text)));
}));
