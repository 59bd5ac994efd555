// Survey files as spreadsheets and Chinese Windows tools save them: a UTF-8
// byte-order mark, and GBK / GB2312 bytes made from the UTF-8 fixtures by
// the iconv tool (an independent converter). Each must import with the
// same records and names as the plain UTF-8 file; bytes that are neither
// UTF-8 nor GB18030 are refused, and a UTF-8 file with one damaged byte or
// a cut last character is still read as UTF-8.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';

const dir = scratchDir();
const write = (name, bytes) => {
  const file = path.join(dir, name);
  writeFileSync(file, bytes);
  return file;
};
const BOM = Buffer.from([0xef, 0xbb, 0xbf]);
const withMark = (text) => Buffer.concat([BOM, Buffer.from(text)]);
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
const asWellFormedUtf8 = (bytes) => {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    return null;
  }
};

function iconv(text, to) {
  const run = spawnSync('iconv', ['-f', 'UTF-8', '-t', to], { input: Buffer.from(text), timeout: 30000 });
  assert.equal(run.status, 0, `iconv -t ${to}: ${run.stderr}`);
  return run.stdout;
}

const HOLES_FIRST = '孔号,纬度,经度,孔深,类型,备注\r\nZK1,31.25,121.5,30,钻孔,东侧\r\nZK2,31.26,121.51,25,探井,淤泥\r\n';
const LATITUDE_FIRST = '纬度,孔号,经度,孔深,类型,备注\r\n31.25,ZK1,121.5,30,钻孔,东侧\r\n31.26,ZK2,121.51,25,探井,淤泥\r\n';
const KML = (encoding) => `<?xml version="1.0" encoding="${encoding}"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document>`
  + '<Placemark><name>钻孔一</name><description>东侧 淤泥</description><Point><coordinates>121.5,31.25,3</coordinates></Point></Placemark>'
  + '<Placemark><name>边界线</name><LineString><coordinates>121.5,31.25 121.51,31.26</coordinates></LineString></Placemark>'
  + '</Document></kml>';
const GPX = (encoding) => `<?xml version="1.0" encoding="${encoding}"?>\n<gpx version="1.1"><trk><name>踏勘路线</name><trkseg>`
  + '<trkpt lat="31.25" lon="121.5"><name>起点</name></trkpt></trkseg></trk></gpx>';

test('a byte-order mark hides no column and no record', () => {
  for (const [name, text] of [['holes.csv', HOLES_FIRST], ['lat.csv', LATITUDE_FIRST]]) {
    const plain = kiv.importFileJson(write(name, text));
    const points = JSON.parse(plain).points;
    assert.deepEqual(points.map((p) => [p.code, p.lat, p.lon, p.depth]), [['ZK1', 31.25, 121.5, 30], ['ZK2', 31.26, 121.51, 25]]);
    assert.equal(kiv.importFileJson(write(`bom-${name}`, withMark(text))), plain, name);
    assert.equal(kiv.importFile(write(`bom-${name}`, withMark(text))), kiv.importFile(write(name, text)), name);
  }
  const geojson = '{"type":"FeatureCollection","features":[{"type":"Feature","properties":{"名称":"线"},'
    + '"geometry":{"type":"LineString","coordinates":[[121.5,31.25],[121.51,31.26]]}}]}';
  const plain = kiv.importFileJson(write('plain.geojson', geojson));
  assert.equal(kiv.importFileJson(write('bom.geojson', withMark(geojson))), plain);
  assert.equal(JSON.parse(plain).crsInfo.type, 'wgs84');
});

test('GBK, GB2312 and GB18030 files import as their UTF-8 originals', () => {
  const cases = [
    ['holes.csv', HOLES_FIRST, HOLES_FIRST, 'GBK'],
    ['lat.csv', LATITUDE_FIRST, LATITUDE_FIRST, 'GB18030'],
    ['survey.kml', KML('GB2312'), KML('UTF-8'), 'GB2312'],
    ['route.gpx', GPX('GBK'), GPX('UTF-8'), 'GBK'],
  ];
  for (const [name, legacyText, utf8Text, encoding] of cases) {
    const utf8 = kiv.importFileJson(write(`utf8-${name}`, utf8Text));
    const legacy = kiv.importFileJson(write(`${encoding}-${name}`, iconv(legacyText, encoding)));
    assert.equal(legacy, utf8, `${name} in ${encoding}`);
    // A mark says UTF-8 whatever follows it: the legacy bytes are read as
    // UTF-8, each ill-formed sequence one U+FFFD as Node's decoder makes it.
    const marked = kiv.importFileJson(write(`bom-${encoding}-${name}`, Buffer.concat([BOM, iconv(legacyText, encoding)])));
    const asUtf8 = withMark(new TextDecoder().decode(iconv(legacyText, encoding)));
    assert.equal(marked, kiv.importFileJson(write(`bom-decoded-${encoding}-${name}`, asUtf8)), name);
  }
  // The names reached JavaScript as themselves, not as U+FFFD.
  const kml = JSON.parse(kiv.importFileJson(path.join(dir, 'GB2312-survey.kml'))).kmlFeatures;
  assert.deepEqual(kml.map((f) => [f.name, f.description ?? null]), [['钻孔一', '东侧 淤泥'], ['边界线', null]]);
});

test('bytes that are neither UTF-8 nor GB18030 are refused; slightly damaged UTF-8 is read as before', () => {
  const refused = (file) => `文件编码无法识别（需要 UTF-8 或 GBK）: ${file}`;
  for (const [name, bytes] of [
    ['ff.csv', Buffer.from([0x6c, 0x61, 0x74, 0x0a, 0xff])],
    ['cut.kml', Buffer.concat([iconv('<Placemark><name>钻孔</name>', 'GBK'), Buffer.from([0xbf])])],
    ['ff.json', Buffer.from([0xff, 0xfe, 0x7b, 0x00])],
  ]) {
    const file = write(name, bytes);
    assert.throws(() => kiv.importFileJson(file), (e) => e.message === refused(file));
    assert.throws(() => kiv.importFile(file), (e) => e.message === refused(file));
  }
  const original = Buffer.from(HOLES_FIRST);
  const damaged = Buffer.from(original);
  damaged[damaged.indexOf('ZK2')] = 0xff;
  const cut = Buffer.concat([original, Buffer.from('钻').subarray(0, 2)]);
  for (const [name, bytes] of [['damaged.csv', damaged], ['cut.csv', cut]]) {
    const points = JSON.parse(kiv.importFileJson(write(name, bytes))).points;
    assert.equal(points.length, name === 'cut.csv' ? 3 : 2, name);
    assert.equal(points[0].code, 'ZK1', name);
    // Bytes are handed on as they stand, as before.
    assert.equal(points[1].code, name === 'cut.csv' ? 'ZK2' : '\ufffdK2', name);
  }
});

// Each legacy file below is made by iconv from its UTF-8 text.
const ICONV_MODULES = ['GBK', 'GB2312', 'GB18030', 'ISO-8859-1'];
const iconvLacks = ICONV_MODULES.filter((e) => spawnSync('iconv', ['-f', 'UTF-8', '-t', e], { input: 'a' }).status !== 0);
const needsIconv = { skip: iconvLacks.length > 0 && `the iconv tool lacks ${iconvLacks.join(', ')}` };

const shortKml = (encoding, name) => `<?xml version="1.0" encoding="${encoding}"?>\n`
  + `<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Placemark><name>${name}</name>`
  + '<Point><coordinates>121.5,31.25</coordinates></Point></Placemark></Document></kml>';
const shortGpx = (encoding, name) => `<?xml version="1.0" encoding="${encoding}"?>\n<gpx version="1.1">`
  + `<trk><name>${name}</name><trkseg><trkpt lat="31.25" lon="121.5"><name>${name}</name></trkpt></trkseg></trk></gpx>`;
// A CSV file of one record per code, and a GPX file without declaration of
// one track named `name`.
const codesCsv = (codes) => `code,lat,lon\r\n${codes.map((c) => `${c},31.25,121.5\r\n`).join('')}`;
const namedGpx = (name) => `<gpx version="1.1"><trk><name>${name}</name><trkseg><trkpt lat="31.25" lon="121.5"/></trkseg></trk></gpx>`;

test('KML and GPX files declaring GBK, GB2312 or GB18030 read their short names as the UTF-8 files do', needsIconv, () => {
  // 水准 in GBK (CB AE D7 BC) is also well-formed UTF-8 ("ˮ׼"); 水准点 is not.
  for (const [ext, make] of [['kml', shortKml], ['gpx', shortGpx]]) {
    for (const name of ['水准点', '水准']) {
      const utf8 = kiv.importFileJson(write(`utf8-${name}.${ext}`, make('UTF-8', name)));
      assert.ok(utf8.includes(`"name":"${name}"`), utf8);
      for (const encoding of ['GBK', 'GB2312', 'GB18030']) {
        const legacy = write(`${encoding}-${name}.${ext}`, iconv(make(encoding, name), encoding));
        assert.equal(kiv.importFileJson(legacy), utf8, `${name} in ${encoding} ${ext}`);
      }
      // Re-saved as UTF-8 by an editor that kept the old declaration.
      assert.equal(kiv.importFileJson(write(`kept-${name}.${ext}`, make('GBK', name))), utf8, `UTF-8 ${name} declared GBK`);
    }
  }
});

test('a CSV of short GBK words, and the euro sign as code page 936 writes it', needsIconv, () => {
  const words = '孔号,纬度,经度,类型,备注\r\nZK1,31.25,121.5,水准,点\r\nZK2,31.26,121.51,钻孔,东\r\n';
  const withEuro = '孔号,纬度,经度,备注\r\nZK1,31.25,121.5,单价5€\r\n';
  for (const [name, text] of [['words.csv', words], ['euro.csv', withEuro]]) {
    const gbk = iconv(text, 'GBK');
    if (name === 'euro.csv') assert.ok(gbk.includes(0x80), 'iconv writes the euro as the byte 0x80');
    assert.equal(kiv.importFileJson(write(`gbk-${name}`, gbk)), kiv.importFileJson(write(`utf8-${name}`, text)), name);
  }
  assert.equal(JSON.parse(kiv.importFileJson(path.join(dir, 'gbk-euro.csv'))).points[0].note, '单价5€');
});

test('Latin-1: read where a KML file declares it, refused in a CSV', needsIconv, () => {
  const kml = write('geneve.kml', iconv(shortKml('ISO-8859-1', 'Genève'), 'ISO-8859-1'));
  assert.deepEqual(JSON.parse(kiv.importFileJson(kml)).kmlFeatures.map((f) => f.name), ['Genève']);
  const csv = write('latin1.csv', iconv('code,lat,lon\r\nGenève,46.2,6.15\r\nKöln,50.94,6.96\r\n', 'ISO-8859-1'));
  const refused = `文件编码无法识别（需要 UTF-8 或 GBK）: ${csv}`;
  assert.throws(() => kiv.importFileJson(csv), (e) => e.message === refused);
  assert.throws(() => kiv.importFile(csv), (e) => e.message === refused);
});

test('UTF-8 with one "é" and one damaged byte is read as it stands', () => {
  const file = write('tie.csv', Buffer.concat([Buffer.from('code,lat,lon\r\nGenève,46.2,6.15\r\nK'), Buffer.from([0xff]), Buffer.from('ln,50.94,6.96\r\n')]));
  assert.deepEqual(JSON.parse(kiv.importFileJson(file)).points.map((p) => p.code), ['Genève', 'K\ufffdln']);
});

// The names of the first records a file imports with.
const namesOf = (file) => {
  const result = JSON.parse(kiv.importFileJson(file));
  if (result.format === 'csv') return result.points.map((p) => p.code);
  if (result.format === 'gpx') return result.gpxTracks.map((t) => t.name);
  return result.kmlFeatures.map((f) => f.name);
};
const damagedAt = (text, marker, byte) => {
  const bytes = Buffer.from(text);
  bytes[bytes.indexOf(marker)] = byte;
  return bytes;
};

test('a declared UTF-8 however spelled, and a name iconv does not know, leave the file to its bytes', needsIconv, () => {
  const damaged = (encoding) => damagedAt(shortKml(encoding, '钻孔一#'), '#', 0xff);
  const expected = kiv.importFileJson(write('damaged-utf-8.kml', damaged('utf-8')));
  assert.deepEqual(JSON.parse(expected).kmlFeatures.map((f) => f.name), ['钻孔一\ufffd']);
  for (const encoding of ['UTF8', 'utf_8', ' Utf8 ']) {
    assert.equal(kiv.importFileJson(write(`damaged-${encoding.trim()}.kml`, damaged(encoding))), expected, encoding);
  }
  assert.deepEqual(namesOf(write('latin-1.kml', shortKml('Latin-1', '钻孔一'))), ['钻孔一']);
  const latin1 = write('latin-1-bytes.kml', iconv(shortKml('Latin-1', 'Genève'), 'ISO-8859-1'));
  assert.throws(() => kiv.importFileJson(latin1), (e) => e.message === `文件编码无法识别（需要 UTF-8 或 GBK）: ${latin1}`);
});

test('UTF-8 Chinese stays UTF-8: declared GBK, or with a damaged byte', () => {
  for (const name of ['纬度', '天津']) {
    assert.deepEqual(namesOf(write(`gbk-declared-${name}.kml`, shortKml('GBK', name))), [name]);
  }
  const cut = Buffer.concat([Buffer.from('code,lat,lon\r\n纬度纬'), Buffer.from('纬').subarray(0, 1), Buffer.from(',31.25,121.5\r\n')]);
  assert.deepEqual(namesOf(write('cut-character.csv', cut)), ['纬度纬\ufffd']);
  const plane = 'code,设计x,设计y\r\nK1,3456789.1,500000.2\r\nK2,3456790.5,500001.5\r\n';
  const stray = JSON.parse(kiv.importFileJson(write('stray-80.csv', damagedAt(plane, '2,', 0x80)))).points;
  const clean = JSON.parse(kiv.importFileJson(write('plane.csv', plane))).points;
  assert.deepEqual(stray.map((p) => [p.code, p.x, p.y]), [['K1', 3456789.1, 500000.2], ['K\ufffd', 3456790.5, 500001.5]]);
  assert.deepEqual(stray.map((p) => [p.x, p.y]), clean.map((p) => [p.x, p.y]));
});

test('GBK names whose only hanzi read as two-byte UTF-8 letters, and UTF-8 that stays as written', needsIconv, () => {
  const piles = Array.from({ length: 500 }, (_, k) => `K${k + 1}桩`);
  const gpx = namedGpx('J43桩');
  // Two hanzi of one block (闸站 Armenian "բվ", 砂石 IPA "ɰʯ", 住址 and
  // 直桩 Hebrew) are no word; 转桩址, three Hebrew letters, is one, which
  // the five other runs outnumber.
  const tenPiles = Array.from({ length: 10 }, (_, k) => `K${k + 1}桩`);
  const fivePiles = tenPiles.slice(0, 5);
  for (const [name, text, expected] of [
    ['k12.csv', codesCsv(['K12桩']), ['K12桩']],
    ['station.csv', codesCsv(['3#站']), ['3#站']],
    ['piles.csv', codesCsv(piles), piles],
    ['j43.gpx', gpx, ['J43桩']],
    ['sluice.csv', codesCsv([...tenPiles, '1#闸站']), [...tenPiles, '1#闸站']],
    ['sluices.csv', codesCsv(['1#闸站', '2#闸站']), ['1#闸站', '2#闸站']],
    ['gravel.csv', codesCsv(['ZK3砂石']), ['ZK3砂石']],
    ['address.csv', codesCsv(['K7住址', 'K8直桩']), ['K7住址', 'K8直桩']],
    ['turning.csv', codesCsv([...fivePiles, 'X转桩址']), [...fivePiles, 'X转桩址']],
    ['mixed.csv', codesCsv(['1#闸站桩']), ['1#闸站桩']],
    ['pile-sluice-pile.csv', codesCsv(['桩闸桩']), ['桩闸桩']],
  ]) {
    const bytes = iconv(text, 'GBK');
    assert.ok(asWellFormedUtf8(bytes) !== null, `${name}: the GBK bytes are well-formed UTF-8`);
    assert.deepEqual(namesOf(write(`gbk-${name}`, bytes)), expected, name);
  }
  // שקף: every second byte A1..BF, so only its being a word keeps it UTF-8;
  // so do Arabic-Indic digits, as European letters do, and נ, whose second
  // byte A0 lies outside GB2312's rows; and the Arabic decimal and thousands
  // separators and percent sign, as the digits.
  const written = ['שקף', 'שלום', 'צרפת', 'شارع', 'բան', 'P1-۳', 'K١', 'K1נ', 'Привет', '20°', 'ʻokina', 'Gene\u0301ve',
    '1٫5', '2٬000', '50٪'];
  assert.deepEqual(namesOf(write('stays.csv', codesCsv(written))), written);
  for (const word of written) assert.deepEqual(namesOf(write(`stays-${written.indexOf(word)}.csv`, codesCsv([word]))), [word]);
  // What the word rule gives up: a two-letter Hebrew word alone is read as GBK.
  const twoLetters = Buffer.from('עץ');
  assert.deepEqual(namesOf(write('two-letters.csv', codesCsv(['עץ']))), [new TextDecoder('gbk').decode(twoLetters)]);
});

test('damaged GBK of look-alike hanzi is refused; damaged UTF-8 and other damaged GBK as before', needsIconv, () => {
  // Each '#' becomes a stray 0xFF; a cut file ends after the first byte
  // (D7) of its last 桩.
  const strayIn = (bytes) => bytes.map((b) => (b === 0x23 ? 0xff : b));
  const cutInLastPile = (bytes) => bytes.subarray(0, bytes.lastIndexOf(0xd7) + 1);
  const refusedFiles = [
    ['stray.csv', strayIn(iconv(codesCsv(['K1桩', 'K2桩', '#']), 'GBK'))],
    ['stray-declared-gbk.kml', strayIn(iconv(shortKml('GBK', 'K1桩 K2桩#'), 'GBK'))],
    ['stray.gpx', strayIn(iconv(namedGpx('K1桩 K2桩#'), 'GBK'))],
    ['cut.csv', cutInLastPile(iconv(codesCsv(['K1桩', 'K2桩']), 'GBK'))],
    ['cut.gpx', cutInLastPile(iconv(namedGpx('K1桩 K2桩'), 'GBK'))],
    ['other-hanzi.csv', strayIn(iconv(codesCsv(['水准点#']), 'GBK'))],
    // 界 (BD E7) is ill-formed UTF-8 between look-alikes: a hanzi, not damage.
    ['between.csv', strayIn(iconv(codesCsv(['K1直桩界桩', 'K2直桩界桩', '#']), 'GBK'))],
  ];
  for (const [name, bytes] of refusedFiles) {
    const file = write(`damaged-gbk-${name}`, bytes);
    assert.throws(() => kiv.importFileJson(file), (e) => e.message === `文件编码无法识别（需要 UTF-8 或 GBK）: ${file}`, name);
  }
  // Damaged UTF-8: Chinese, and a word of another script damaged after it
  // or inside it, each with U+FFFD.
  for (const name of ['纬度#', '钻孔一#', 'שקף#', 'ש#קף', 'שקף#شارع']) {
    const file = write(`damaged-utf8-${name}.csv`, strayIn(Buffer.from(codesCsv([name]))));
    assert.deepEqual(namesOf(file), [name.replace('#', '\ufffd')], name);
  }
});

test('an encoding value longer than 64 bytes names nothing', needsIconv, () => {
  // GBK 水准 is also well-formed UTF-8, "ˮ׼": only the declaration reads it as GBK.
  for (const [blanks, expected] of [[60, '水准'], [61, 'ˮ׼']]) {
    const encoding = ` GBK${' '.repeat(blanks)}`;
    assert.deepEqual(namesOf(write(`long-name-${encoding.length}.kml`, iconv(shortKml(encoding, '水准'), 'GBK'))), [expected]);
  }
});

test('a declaration that does not fit its bytes says nothing of them', needsIconv, () => {
  const gbkKml = (encoding, name) => iconv(shortKml(encoding, name), 'GBK');
  // 水准 in GBK is also well-formed UTF-8 ("ˮ׼"): only the declaration reads it.
  for (const name of ['水准点', '水准']) assert.deepEqual(namesOf(write(`gbk-blank-${name}.kml`, gbkKml('GBK ', name))), [name]);
  assert.deepEqual(namesOf(write('gb-2312.kml', gbkKml('GB-2312', 'K12桩'))), ['K12桩']);
  // Every name iconv takes as GBK, GB2312 or GB18030, and x-gbk, in any
  // case: UTF-8 天津 and 纬度 (which iconv's own converters of those names
  // turn into "澶╂触" and "绾害") stay UTF-8, and GBK 水准 (also well-formed
  // UTF-8, "ˮ׼") is GBK.
  const gbkFamily = ['GBK', 'CP936', 'MS936', 'windows-936', 'x-gbk', 'GB2312', 'csGB2312', 'EUC-CN', 'EUCCN', 'CN-GB',
    'GB18030', 'GB13000'];
  const otherCase = (name) => (name === name.toLowerCase() ? name.toUpperCase() : name.toLowerCase());
  for (const encoding of gbkFamily) {
    for (const spelled of [encoding, otherCase(encoding)]) {
      for (const name of ['天津', '纬度']) {
        assert.deepEqual(namesOf(write(`family-${spelled}-${name}.kml`, shortKml(spelled, name))), [name], spelled);
      }
      assert.deepEqual(namesOf(write(`family-gbk-${spelled}.kml`, gbkKml(spelled, '水准'))), ['水准'], spelled);
    }
  }
  // Damaged UTF-8 imports as the undeclared file does, whatever it declares.
  const damaged = (encoding) => damagedAt(shortKml(encoding, '钻孔一#'), '#', 0xff);
  const withoutDeclaration = shortKml('', '钻孔一#').replace(/^<\?xml[^>]*>\n/, '');
  const undeclared = kiv.importFileJson(write('damaged-undeclared.kml', damagedAt(withoutDeclaration, '#', 0xff)));
  assert.deepEqual(JSON.parse(undeclared).kmlFeatures.map((f) => f.name), ['钻孔一\ufffd']);
  for (const encoding of ['Latin-1', 'GBK', 'us-ascii', ' us-ascii ']) {
    const file = write(`damaged-${encoding.trim()}-${encoding.length}.kml`, damaged(encoding));
    assert.equal(kiv.importFileJson(file), undeclared, encoding);
  }
});

test('a CSV file declares nothing, even where it begins as an XML declaration would', needsIconv, () => {
  // GBK 水准 is also well-formed UTF-8, "ˮ׼", and stays so undeclared.
  const csv = '<?xml version="1.0" encoding="GB18030"?>,code,lat,lon\r\nx,水准,31.25,121.5\r\n';
  assert.deepEqual(namesOf(write('declaring.csv', iconv(csv, 'GBK'))), ['ˮ׼']);
});

test('CP936 declared is GBK; a Latin-1 ø å is no GBK character', needsIconv, () => {
  // As GBK, not by iconv's own CP936: the GBK bytes convert, and the six
  // UTF-8 bytes of 水准, which iconv would turn into "姘村噯", stay UTF-8.
  assert.deepEqual(namesOf(write('cp936.kml', iconv(shortKml('CP936', '水准'), 'GBK'))), ['水准']);
  assert.deepEqual(namesOf(write('cp936-utf8.kml', shortKml('CP936', '水准'))), ['水准']);
  const latin1 = write('boasen.csv', iconv('code,lat,lon\r\nBøåsen,63.4,10.4\r\n', 'ISO-8859-1'));
  assert.throws(() => kiv.importFileJson(latin1), (e) => e.message === `文件编码无法识别（需要 UTF-8 或 GBK）: ${latin1}`);
});
