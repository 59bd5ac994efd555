// Intent parsing beside Node's RegExp: sentences per second of
// intentParseJson (decode, 15 rule tests, extractors, JSON out) and of the
// 15 rule tests alone written in JavaScript with Node's RegExp on the same
// patterns (taken from `kivtool intentregex patterns`), on one corpus: the
// worked sentences repeated, plus a 10 k-unit and a 1 M-unit text. Also the
// one-time cost of building the rule tables: the kernel's first call in a
// fresh process against its next one, and compiling the 35 RegExps.
//
//   node bench/intent-vs-node.mjs        (after a Release build in build/)
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const addonPath = process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node');
const toolPath = process.env.KIV_TOOL ?? path.join(root, 'build/kivtool');
const require = createRequire(import.meta.url);

const SENTENCES = [
  '列出所有项目', '新建项目：城南二期，明天开工', '添加钻孔 zk_01', '质量检查然后生成报告', '切换卫星底图并列出照片',
  '删除离线地图包：abc，然后', '以后都用卫星图', '下载离线地图', '轨迹列出来', '你好',
  'create project Alpha', 'list survey points', 'QUALITY   CHECK', 'please generate report', 'switch layer to terrain',
  'remember this', 'add survey points', 'I remembered it',
];

function corpus(longText) {
  const texts = [];
  for (let i = 0; i < 200; i++) texts.push(...SENTENCES);
  texts.push('列出' + '测'.repeat(10000) + '项目 list projects');
  if (longText) texts.push('list' + ' '.repeat(1e6) + 'projects');
  return texts;
}

function sourcesFromKernel() {
  const out = spawnSync(toolPath, ['intentregex', 'patterns'], { encoding: 'utf8' });
  if (out.status !== 0) throw new Error(out.stderr);
  return out.stdout.split('\n').slice(0, -1).map((line) => [line.slice(2), line[0] === 'i']);
}

function compile(sources) {
  return sources.map(([source, caseless]) => new RegExp(source, caseless ? 'gi' : 'g'));
}

const isWord = (c) => /[0-9A-Za-z_]/.test(c);
function bounded(text, regex) {
  regex.lastIndex = 0;
  for (let m; (m = regex.exec(text)) !== null;) {
    const s = m.index;
    const e = s + m[0].length;
    if ((s === 0 || !isWord(text[s - 1])) && (e === text.length || !isWord(text[e]))) return true;
    if (m[0].length === 0) regex.lastIndex++;
  }
  return false;
}
function found(text, regex) {
  regex.lastIndex = 0;
  return regex.test(text);
}

function ruleTests(re) {
  const either = (c, e) => (t) => found(t, re[c - 1]) || bounded(t, re[e - 1]);
  return [either(1, 2), either(3, 4), either(5, 6), either(7, 8), either(9, 10), either(11, 12), either(13, 14),
    either(15, 16), either(17, 18), (t) => found(t, re[18]) && !found(t, re[19]), either(21, 22), either(23, 24),
    (t) => found(t, re[24]) && found(t, re[25]), (t) => found(t, re[26]) && found(t, re[27]), either(29, 30)];
}

function rate(texts, run) {
  let best = Infinity;
  for (let round = 0; round < 5; round++) {
    const start = process.hrtime.bigint();
    for (const t of texts) run(t);
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return texts.length / best;
}

function firstCallCost() {
  const script = `const k=require(${JSON.stringify(addonPath)});const t=()=>process.hrtime.bigint();` +
    `let a=t();k.intentParseJson('列出项目');const first=Number(t()-a);a=t();k.intentParseJson('列出项目');` +
    `console.log(first/1e3, Number(t()-a)/1e3)`;
  const out = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  return out.stdout.trim().split(' ').map(Number);
}

const kiv = require(addonPath);
const sources = sourcesFromKernel();
const compileStart = process.hrtime.bigint();
const tests = ruleTests(compile(sources));
const compileUs = Number(process.hrtime.bigint() - compileStart) / 1e3;
const jsRules = (t) => tests.map((test) => test(t));

for (const [label, texts] of [['sentences + 10 k units', corpus(false)], ['with the 1 M-unit text', corpus(true)]]) {
  const kernel = rate(texts, (t) => kiv.intentParseJson(t));
  const node = rate(texts, jsRules);
  console.log(`${label} (${texts.length} texts): intentParseJson ${kernel.toFixed(0)}/s, ` +
    `Node RegExp rule tests ${node.toFixed(0)}/s`);
}
const [first, next] = firstCallCost();
console.log(`rule tables: kernel first call ${first.toFixed(0)} µs vs next call ${next.toFixed(0)} µs; ` +
  `Node compiling the 35 RegExps ${compileUs.toFixed(0)} µs`);
