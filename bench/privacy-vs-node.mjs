// privacySanitizeJson beside Node's RegExp running the same eight rules over
// the same strings, on a 10 MB document of survey records with a few
// secrets (BENCH_MB to change), records keyed by hole code. Both sides parse the text and test every
// string and key; the kernel also writes its result. Best of 5 rounds.
//
//   node bench/privacy-vs-node.mjs          (after a Release build in build/)
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const kiv = createRequire(import.meta.url)(process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'));
const targetBytes = Number(process.env.BENCH_MB ?? 10) * 1e6;

const WS = '[\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff]';
const WSC = WS.slice(1, -1);
const B = '(?<![0-9A-Za-z_])';
const A = '(?![0-9A-Za-z_])';
const RULES = [
  ['credential', new RegExp(`(password|passwd|pwd|token|cookie|secret|api[_ -]?key|private[_ -]?key|authorization|bearer${WS}+[a-z0-9._-]+)`, 'i')],
  ['windows_path', /[a-zA-Z]:\\(?:[^\\/:*?"<>|\r\n]+\\)*[^\\/:*?"<>|\r\n]*/],
  ['unc_path', new RegExp(`\\\\\\\\[^\\\\${WSC}]+\\\\[^${WSC}]+`)],
  ['unix_path', new RegExp(`/(?:home|users|var|tmp|opt)/[^${WSC}]+`, 'i')],
  ['id_card', new RegExp(`${B}[0-9]{17}[0-9Xx]${A}`)],
  ['phone', new RegExp(`${B}1[3-9][0-9]{9}${A}`)],
  ['email', /[A-Za-z0-9_.+-]+@[A-Za-z0-9_-]+\.[A-Za-z0-9_.]+/],
  ['coordinate', new RegExp(`${B}[0-9]{2,3}\\.[0-9]{4,}${WS}*[,，]${WS}*[0-9]{1,3}\\.[0-9]{4,}${A}`)],
];

function nodeSanitize(text) {
  let removed = 0;
  const visit = (v) => {
    if (typeof v === 'string') {
      if (RULES.some(([, re]) => re.test(v))) removed++;
    } else if (Array.isArray(v)) {
      v.forEach(visit);
    } else if (v !== null && typeof v === 'object') {
      for (const [k, x] of Object.entries(v)) {
        if (RULES.some(([, re]) => re.test(k))) removed++;
        else visit(x);
      }
    }
  };
  visit(JSON.parse(text));
  return removed;
}

// Records keyed by their hole code: arrays are cut at 50 elements, so a
// long array would leave most records unread.
function document(bytes) {
  const records = {};
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const r = {
      code: `ZK-${i}`, project: '城东地块勘察', x: 500123.456 + i, y: 3401234.5678, depth: 35.5,
      soil: ['粉质黏土', '中砂', '强风化花岗岩'][i % 3], note: `第 ${i} 孔，地下水位 2.35 m，钻进顺利，岩芯采取率 85%。`,
      surveyor: '测量组 B', checked: i % 2 === 0, layers: [{ top: 0, bottom: 3.2, name: '填土' }, { top: 3.2, bottom: 12, name: '黏土' }],
    };
    if (i % 1000 === 7) r.contact = '13800138000';
    if (i % 1000 === 500) r.password = 'hunter2';
    records[r.code] = r;
    size += JSON.stringify(r).length + 10;
  }
  return JSON.stringify({ records });
}

const text = document(targetBytes);
const mb = text.length / 1e6;
const best = (fn) => {
  let t = Infinity;
  for (let round = 0; round < 5; round++) {
    const start = process.hrtime.bigint();
    fn();
    t = Math.min(t, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return t;
};
const kernel = best(() => kiv.privacySanitizeJson(text));
const node = best(() => nodeSanitize(text));
console.log(`document ${mb.toFixed(1)} MB, ${JSON.parse(kiv.privacySanitizeJson(text)).removed.length} removals`);
console.log(`kernel privacySanitizeJson: ${(mb / kernel).toFixed(1)} MB/s`);
console.log(`Node RegExp, same rules:    ${(mb / node).toFixed(1)} MB/s`);
