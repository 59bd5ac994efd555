// Surveys of the encoding decision over random short texts, one per file,
// where a single word is all the evidence a file gives. Node's own decoders
// (WHATWG gbk, Latin-1, UTF-8) give the expected texts.
//
// The first: 400 GBK texts and 400 Latin-1 texts, each in a CSV file, in a
// KML file declaring its encoding and in a KML file declaring none. GBK
// texts are one to four Chinese characters from GB2312 (a four-character
// text may hold one of GBK's own characters outside GB2312), sometimes with
// a digit after them. A short GBK text can be well-formed UTF-8: 水准 is
// CB AE D7 BC, which UTF-8 reads as "ˮ׼". Undeclared, such a text is read
// by the rule for GBK that reads as two-byte UTF-8 letters: as UTF-8 when
// it reads as a European letter or sign or an Arabic-Indic digit, as GBK
// when it is one character outside them, and either way when longer (the
// third survey holds two-character words to the rule). Declared GBK, it is
// GBK, unless its bytes hold a well-formed three-byte UTF-8 sequence,
// UTF-8's evidence; bytes that are not UTF-8 but hold more well-formed
// three- and four-byte sequences than ill-formed ones read undeclared as
// damaged UTF-8. Latin-1 texts are words in which no two accented letters
// touch, as in Genève or Köln; undeclared, every one must be refused, and
// none read as GBK.
//
// The second: 400 GBK names of an ASCII code and hanzi that are, byte for
// byte, two-byte UTF-8 letters (K12桩, 3#站), and 400 UTF-8 Chinese names
// with one damaged byte (a cut character or a stray byte). Each outcome is
// counted; a name whose hanzi are such letters outside European text must
// read as GBK, a damaged name whose three-byte characters outnumber its
// damaged sequences must read as UTF-8, and none is refused.
//
// The third: 400 GBK names of an ASCII code and a word of two such hanzi
// that read as letters of one block (闸站, Armenian "բվ"), or two such
// words with an ASCII character between them; two letters are no word of
// that script, so every name must read as GBK.
import test from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { ORACLE_SEED, mulberry32, withSeed } from './seeded_random.mjs';

const TEXTS = 400;
const GBK_NAMES = ['GBK', 'gb2312', 'GB18030', 'cp936', 'x-gbk'];
const LATIN1_NAMES = ['ISO-8859-1', 'latin1', 'windows-1252'];
const ASCII_LETTERS = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
// Latin-1 letters: C0..FF without × (D7) and ÷ (F7).
const ACCENTED = Array.from({ length: 64 }, (_, k) => 0xc0 + k).filter((b) => b !== 0xd7 && b !== 0xf7);

const gbk = new TextDecoder('gbk', { fatal: true });
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
const lenientUtf8 = new TextDecoder('utf-8');
const asUtf8 = (bytes) => {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    return null;
  }
};

// One GB2312 ideograph: rows 16-87 (first byte B0..F7), second byte A1..FE;
// D7 FA..FE are empty.
function gb2312Character(random) {
  for (;;) {
    const pair = [0xb0 + (random() % 72), 0xa1 + (random() % 94)];
    if (!(pair[0] === 0xd7 && pair[1] >= 0xfa)) return pair;
  }
}
// One of GBK's own ideographs: first byte 81..A0, second 40..FE but 7F.
function gbkOnlyCharacter(random) {
  const second = 0x40 + (random() % 190);
  return [0x81 + (random() % 32), second >= 0x7f ? second + 1 : second];
}

// The text's bytes, and whether one of its characters lies outside GB2312.
function gbkText(random) {
  const length = 1 + (random() % 4);
  const outside = length === 4 && random() % 4 === 0 ? random() % 4 : -1;
  const bytes = [];
  for (let k = 0; k < length; ++k) bytes.push(...(k === outside ? gbkOnlyCharacter(random) : gb2312Character(random)));
  if (random() % 5 === 0) bytes.push(0x30 + (random() % 10));
  return { bytes: Buffer.from(bytes), outsideGb2312: outside >= 0 };
}

function latin1Text(random) {
  const length = 3 + (random() % 8);
  const bytes = [];
  for (let k = 0; k < length; ++k) {
    const accented = (k === 0 || bytes[k - 1] < 0x80) && random() % 3 === 0;
    bytes.push(accented ? ACCENTED[random() % ACCENTED.length] : ASCII_LETTERS.charCodeAt(random() % ASCII_LETTERS.length));
  }
  if (bytes.every((b) => b < 0x80)) bytes[random() % length] = ACCENTED[random() % ACCENTED.length];
  return Buffer.from(bytes);
}

const pick = (random, list) => list[random() % list.length];
// Letters and signs of European text: Latin-1 and Latin Extended, modifier
// letters and combining marks, Greek and Cyrillic; and the Arabic-Indic
// digits with the percent sign and the separators written with them, which
// count as they do.
const EUROPEAN = /[\u00a0-\u024f\u02b0-\u036f\u0370-\u052f\u0660-\u066c\u06f0-\u06f9]/u;
// A character of a well-formed three-byte sequence (U+0800..U+FFFF; a
// surrogate pair is a four-byte one).
const THREE_BYTE = /[\u0800-\ud7ff\ue000-\uffff]/u;

// The look-alike blocks of the two-byte UTF-8 characters, by code point;
// Arabic and its supplement are one.
const LOOKALIKE_BLOCKS = [
  ['IPA', 0x250, 0x2af], ['Armenian', 0x530, 0x58f], ['Hebrew', 0x590, 0x5ff], ['Arabic', 0x600, 0x6ff],
  ['Syriac', 0x700, 0x74f], ['Arabic', 0x750, 0x77f], ['Thaana', 0x780, 0x7bf], ['NKo', 0x7c0, 0x7ff],
];
function lookalikeBlock(character) {
  if (EUROPEAN.test(character)) return null;
  const codePoint = character.codePointAt(0);
  return LOOKALIKE_BLOCKS.find(([, first, last]) => codePoint >= first && codePoint <= last)?.[0] ?? null;
}

// Every GB2312 hanzi that reads as a two-byte UTF-8 letter of a look-alike
// block, grouped by block, and how many ordered pairs of one block there are.
const LOOKALIKES_BY_BLOCK = (() => {
  const byBlock = new Map();
  for (let lead = 0xc2; lead <= 0xdf; ++lead) {
    for (let second = 0xa1; second <= 0xbf; ++second) {
      const block = lookalikeBlock(strictUtf8.decode(Buffer.from([lead, second])));
      if (block === null) continue;
      if (!byBlock.has(block)) byBlock.set(block, []);
      byBlock.get(block).push([lead, second]);
    }
  }
  return [...byBlock.values()];
})();
const PAIRS_OF_ONE_BLOCK = LOOKALIKES_BY_BLOCK.reduce((sum, hanzi) => sum + hanzi.length ** 2, 0);

// Two look-alike hanzi of one block, every such ordered pair as likely.
function lookalikePair(random) {
  let pair = random() % PAIRS_OF_ONE_BLOCK;
  for (const hanzi of LOOKALIKES_BY_BLOCK) {
    if (pair < hanzi.length ** 2) return [...hanzi[Math.floor(pair / hanzi.length)], ...hanzi[pair % hanzi.length]];
    pair -= hanzi.length ** 2;
  }
  throw new Error('unreachable: the pair lies in no block');
}

// UTF-8's evidence in bytes, told by Node's decoder: characters past U+07FF
// are well-formed three- and four-byte sequences, and each U+FFFD is one
// ill-formed sequence, unless the bytes EF BF BD wrote it (EF always starts
// a sequence, so they always decode as one).
function utf8Evidence(bytes) {
  const written = lenientUtf8.decode(bytes);
  let genuine = 0;
  for (let at = bytes.indexOf('\ufffd'); at >= 0; at = bytes.indexOf('\ufffd', at + 3)) ++genuine;
  const characters = [...written];
  return {
    written,
    long: characters.filter((c) => c.codePointAt(0) >= 0x800 && c !== '\ufffd').length + genuine,
    illFormed: characters.filter((c) => c === '\ufffd').length - genuine,
  };
}
const csvFile = (text) => Buffer.concat([Buffer.from('code,lat,lon\r\n'), text, Buffer.from(',31.25,121.5\r\n')]);
const kmlFile = (declaration, text) => Buffer.concat([
  Buffer.from(`${declaration}<kml><Document><Placemark><name>`), text,
  Buffer.from('</name><Point><coordinates>121.5,31.25</coordinates></Point></Placemark></Document></kml>'),
]);
const declaring = (encoding) => `<?xml version="1.0" encoding="${encoding}"?>\n`;

const gpxFile = (text) => Buffer.concat([
  Buffer.from('<gpx version="1.1"><trk><name>'), text, Buffer.from('</name><trkseg><trkpt lat="31.25" lon="121.5"/></trkseg></trk></gpx>'),
]);

// A function giving the text an import reads from a file's bytes (its first
// record's name), or null when the file is refused with the encoding message.
function fileReader() {
  const dir = scratchDir();
  let file = 0;
  return (ext, bytes) => {
    const name = path.join(dir, `t${++file}.${ext}`);
    writeFileSync(name, bytes);
    let result;
    try {
      result = JSON.parse(kiv.importFileJson(name));
    } catch (e) {
      assert.equal(e.message, `文件编码无法识别（需要 UTF-8 或 GBK）: ${name}`);
      return null;
    }
    if (ext === 'csv') return result.points[0].code;
    return ext === 'gpx' ? result.gpxTracks[0].name : result.kmlFeatures[0].name;
  };
}

test('the encoding decision over random short GBK and Latin-1 texts', withSeed(ORACLE_SEED, (t) => {
  const random = mulberry32(ORACLE_SEED);
  const read = fileReader();

  const counts = { gbkAlsoUtf8: 0, gbkOutsideGb2312: 0, alsoUtf8ReadAsGbk: 0, declaredGbkReadAsUtf8: 0, readAsDamagedUtf8: 0 };
  for (let i = 0; i < TEXTS; ++i) {
    const { bytes, outsideGb2312 } = gbkText(random);
    const text = gbk.decode(bytes);
    const note = `GBK ${bytes.toString('hex')} (${text})`;
    if (outsideGb2312) ++counts.gbkOutsideGb2312;
    // Every file but the text is ASCII, so the file is UTF-8 exactly when the text is.
    const utf8 = asUtf8(bytes);
    if (utf8 !== null) ++counts.gbkAlsoUtf8;
    // Where the text is also UTF-8: either reading, and the one the rule
    // fixes where a European letter or a lone character settles it.
    // Bytes that are not UTF-8 but hold more three- and four-byte sequences
    // than damaged ones read as damaged UTF-8 (昊舰嘟峇, EA BB BD A2 E0 BD 8D
    // 51, is as UTF-8 EA BB BD | A2 | E0 BD 8D | 51).
    const evidence = utf8Evidence(bytes);
    const damagedUtf8 = utf8 === null && evidence.long > evidence.illFormed;
    if (damagedUtf8) ++counts.readAsDamagedUtf8;
    const undeclared = damagedUtf8 ? [evidence.written]
      : utf8 === null ? [text] : EUROPEAN.test(utf8) ? [utf8] : utf8.length === 1 ? [text] : [text, utf8];
    for (const [ext, file] of [['csv', csvFile(bytes)], ['kml', kmlFile('', bytes)]]) {
      const got = read(ext, file);
      assert.ok(undeclared.includes(got), `${note} undeclared in ${ext}: ${got}, expected one of ${undeclared}`);
      if (utf8 !== null && got === text) ++counts.alsoUtf8ReadAsGbk;
    }
    const encoding = pick(random, GBK_NAMES);
    const declared = utf8 !== null && THREE_BYTE.test(utf8) ? utf8 : text;
    if (declared !== text) ++counts.declaredGbkReadAsUtf8;
    assert.equal(read('kml', kmlFile(declaring(encoding), bytes)), declared, `${note} in a KML declaring ${encoding}`);
  }
  for (let i = 0; i < TEXTS; ++i) {
    const bytes = latin1Text(random);
    const text = bytes.toString('latin1');
    const note = `Latin-1 ${bytes.toString('hex')} (${text})`;
    assert.equal(read('csv', csvFile(bytes)), null, `${note} in a CSV`);
    assert.equal(read('kml', kmlFile('', bytes)), null, `${note} in an undeclared KML`);
    const encoding = pick(random, LATIN1_NAMES);
    assert.equal(read('kml', kmlFile(declaring(encoding), bytes)), text, `${note} in a KML declaring ${encoding}`);
  }
  t.diagnostic(`KIV_ORACLE_SEED=${ORACLE_SEED}: ${TEXTS} GBK texts (${counts.gbkAlsoUtf8} also well-formed UTF-8, `
    + `of whose ${2 * counts.gbkAlsoUtf8} undeclared files ${counts.alsoUtf8ReadAsGbk} read as GBK; `
    + `${counts.declaredGbkReadAsUtf8} declared GBK read as UTF-8 for a three-byte sequence; `
    + `${counts.readAsDamagedUtf8} not UTF-8 but read undeclared as damaged UTF-8; `
    + `${counts.gbkOutsideGb2312} with a character outside GB2312), ${TEXTS} Latin-1 texts refused undeclared`);
}));

// One GB2312 hanzi whose two bytes are a well-formed two-byte UTF-8
// character: first byte C2..DF, second A1..BF (桩 D7 AE, 站 D5 BE).
function lookalikeCharacter(random) {
  return [0xc2 + (random() % 30), 0xa1 + (random() % 31)];
}

// An ASCII code (K12, 3#, J43) and one or two such hanzi, sometimes a digit.
function lookalikeName(random) {
  const code = `${pick(random, ['K', 'J', 'ZK', 'CP', ''])}${1 + (random() % 500)}${random() % 4 === 0 ? '#' : ''}`;
  const hanzi = Array.from({ length: 1 + (random() % 2) }, () => lookalikeCharacter(random)).flat();
  const digit = random() % 5 === 0 ? [0x30 + (random() % 10)] : [];
  return { bytes: Buffer.from([...Buffer.from(code), ...hanzi, ...digit]) };
}

// A UTF-8 name of one to four GB2312 hanzi with one damaged byte: a
// character cut short, or a stray byte 80..FF put in anywhere.
function damagedUtf8Name(random) {
  const length = 1 + (random() % 4);
  const hanzi = [];
  for (let k = 0; k < length; ++k) hanzi.push(Buffer.from(gbk.decode(Buffer.from(gb2312Character(random)))));
  if (random() % 2 === 0) {
    const k = random() % length;
    hanzi[k] = hanzi[k].subarray(0, 1 + (random() % 2));
    return Buffer.concat(hanzi);
  }
  const bytes = [...Buffer.concat(hanzi)];
  bytes.splice(random() % (bytes.length + 1), 0, 0x80 + (random() % 128));
  return Buffer.from(bytes);
}

test('GBK names with hanzi that read as two-byte UTF-8 letters, and damaged UTF-8 names', withSeed(ORACLE_SEED, (t) => {
  const random = mulberry32(ORACLE_SEED ^ 0x9e3779b9);
  const read = fileReader();
  const lookalikes = { files: 0, right: 0, asEuropean: 0 };
  for (let i = 0; i < TEXTS; ++i) {
    const { bytes } = lookalikeName(random);
    const text = gbk.decode(bytes);
    const utf8 = asUtf8(bytes);
    assert.notEqual(utf8, null, `${bytes.toString('hex')} is well-formed UTF-8`);
    const ext = pick(random, ['csv', 'csv', 'gpx']);
    const got = read(ext, ext === 'csv' ? csvFile(bytes) : gpxFile(bytes));
    const note = `GBK ${bytes.toString('hex')} (${text}, as UTF-8 ${utf8}) in ${ext}: ${got}`;
    assert.equal(got, EUROPEAN.test(utf8) ? utf8 : text, note);
    ++lookalikes.files;
    if (got === text) ++lookalikes.right;
    else ++lookalikes.asEuropean;
  }
  const damaged = { files: 0, asUtf8: 0, asGbk: 0, refused: 0, outnumbered: 0 };
  for (let i = 0; i < TEXTS; ++i) {
    const bytes = damagedUtf8Name(random);
    const evidence = utf8Evidence(bytes);
    const expected = evidence.written;
    const got = read('csv', csvFile(bytes));
    const note = `damaged UTF-8 ${bytes.toString('hex')} (${expected}): ${got}`;
    ++damaged.files;
    if (got === expected) ++damaged.asUtf8;
    else if (got === null) ++damaged.refused;
    else ++damaged.asGbk;
    if (evidence.long > evidence.illFormed) {
      ++damaged.outnumbered;
      assert.equal(got, expected, note);
    }
  }
  t.diagnostic(`KIV_ORACLE_SEED=${ORACLE_SEED}: ${lookalikes.files} GBK names with lookalike hanzi: ${lookalikes.right} read as GBK, `
    + `${lookalikes.asEuropean} as UTF-8 holding European letters or Arabic-Indic digits, none refused. `
    + `${damaged.files} damaged UTF-8 names: ${damaged.asUtf8} read as UTF-8 (all ${damaged.outnumbered} whose three-byte characters `
    + `outnumber the damage), ${damaged.asGbk} as GBK, ${damaged.refused} refused`);
}));

test('GBK names of two-hanzi look-alike words of one block', withSeed(ORACLE_SEED, (t) => {
  // The look-alikes of each block, counted by hand from UTF-8's layout
  // (lead C2..DF, second byte A1..BF): IPA C9 and CA A1..AF; Armenian D4
  // B0..BF, D5 and none of D6 (D6 A1.. is Hebrew); Hebrew D6, D7; Arabic
  // D8..DB less the 19 digits and the 3 signs written with them (D9 AA..AC),
  // and DD; Syriac DC; Thaana DE; NKo DF.
  assert.deepEqual(LOOKALIKES_BY_BLOCK.map((hanzi) => hanzi.length), [46, 47, 62, 133, 31, 31, 31]);
  const random = mulberry32(ORACLE_SEED ^ 0x85ebca6b);
  const read = fileReader();
  const counts = { oneWord: 0, twoWords: 0 };
  for (let i = 0; i < TEXTS; ++i) {
    const code = `${pick(random, ['K', 'J', 'ZK', 'CP', 'SZ'])}${1 + (random() % 500)}${random() % 4 === 0 ? '#' : ''}`;
    const words = random() % 2 === 0 ? [lookalikePair(random)]
      : [lookalikePair(random), [pick(random, [...'#-_./0123456789ABKZ']).charCodeAt(0)], lookalikePair(random)];
    ++counts[words.length === 1 ? 'oneWord' : 'twoWords'];
    const bytes = Buffer.from([...Buffer.from(code), ...words.flat()]);
    const ext = pick(random, ['csv', 'gpx', 'kml']);
    const file = ext === 'csv' ? csvFile(bytes) : ext === 'gpx' ? gpxFile(bytes) : kmlFile('', bytes);
    const text = gbk.decode(bytes);
    const got = read(ext, file);
    assert.equal(got, text, `GBK ${bytes.toString('hex')} (${text}, as UTF-8 ${asUtf8(bytes)}) in ${ext}: ${got}`);
  }
  t.diagnostic(`KIV_ORACLE_SEED=${ORACLE_SEED}: ${TEXTS} GBK names read as GBK, ${counts.oneWord} of one two-hanzi word, `
    + `${counts.twoWords} of two (drawn from the ${PAIRS_OF_ONE_BLOCK} ordered look-alike pairs of one block)`);
}));
