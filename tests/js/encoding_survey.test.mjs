// A survey of the encoding decision over random short texts, one per file,
// where a single word is all the evidence a file gives: 400 GBK texts and
// 400 Latin-1 texts, each in a CSV file, in a KML file declaring its
// encoding and in a KML file declaring none. Node's own decoders (WHATWG
// gbk, Latin-1, fatal UTF-8) give the expected texts.
//
// GBK texts are one to four Chinese characters from GB2312 (a four-character
// text may hold one of GBK's own characters outside GB2312), sometimes with
// a digit after them. A short GBK text can be well-formed UTF-8: 水准 is
// CB AE D7 BC, which UTF-8 reads as "ˮ׼". Undeclared, such a file is UTF-8
// by the order of the decision, and is expected to read so; declared GBK, it
// is GBK. Latin-1 texts are words in which no two accented letters touch,
// as in Genève or Köln; undeclared, every one must be refused, and none
// read as GBK.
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
const csvFile = (text) => Buffer.concat([Buffer.from('code,lat,lon\r\n'), text, Buffer.from(',31.25,121.5\r\n')]);
const kmlFile = (declaration, text) => Buffer.concat([
  Buffer.from(`${declaration}<kml><Document><Placemark><name>`), text,
  Buffer.from('</name><Point><coordinates>121.5,31.25</coordinates></Point></Placemark></Document></kml>'),
]);
const declaring = (encoding) => `<?xml version="1.0" encoding="${encoding}"?>\n`;

test('the encoding decision over random short GBK and Latin-1 texts', withSeed(ORACLE_SEED, (t) => {
  const dir = scratchDir();
  const random = mulberry32(ORACLE_SEED);
  let file = 0;
  // The text an import reads from a file's bytes, or null when it is refused
  // with the encoding message.
  const read = (ext, bytes) => {
    const name = path.join(dir, `t${++file}.${ext}`);
    writeFileSync(name, bytes);
    let result;
    try {
      result = JSON.parse(kiv.importFileJson(name));
    } catch (e) {
      assert.equal(e.message, `文件编码无法识别（需要 UTF-8 或 GBK）: ${name}`);
      return null;
    }
    return ext === 'csv' ? result.points[0].code : result.kmlFeatures[0].name;
  };

  const counts = { gbkAlsoUtf8: 0, gbkOutsideGb2312: 0 };
  for (let i = 0; i < TEXTS; ++i) {
    const { bytes, outsideGb2312 } = gbkText(random);
    const text = gbk.decode(bytes);
    const note = `GBK ${bytes.toString('hex')} (${text})`;
    if (outsideGb2312) ++counts.gbkOutsideGb2312;
    // Every file but the text is ASCII, so the file is UTF-8 exactly when the text is.
    const utf8 = asUtf8(bytes);
    if (utf8 !== null) ++counts.gbkAlsoUtf8;
    const undeclared = utf8 ?? text;
    assert.equal(read('csv', csvFile(bytes)), undeclared, `${note} in a CSV`);
    assert.equal(read('kml', kmlFile('', bytes)), undeclared, `${note} in an undeclared KML`);
    const encoding = pick(random, GBK_NAMES);
    assert.equal(read('kml', kmlFile(declaring(encoding), bytes)), text, `${note} in a KML declaring ${encoding}`);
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
  t.diagnostic(`KIV_ORACLE_SEED=${ORACLE_SEED}: ${TEXTS} GBK texts (${counts.gbkAlsoUtf8} also well-formed UTF-8, read as UTF-8 undeclared; `
    + `${counts.gbkOutsideGb2312} with a character outside GB2312), ${TEXTS} Latin-1 texts refused undeclared`);
}));
