// The intent parser's 35 patterns, run by the kernel's regular-expression
// helper (kivtool intentregex) and by Node's RegExp (flag g, plus i for the
// case-insensitive ones, never u) on random and adversarial texts: every
// successive match must have the same start and end. RegExp without u is an
// oracle for these fixed patterns only (ASCII classes and case folding).
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { toolPath } from './addon.mjs';
import { oracleSeed, withSeed } from './seeded_random.mjs';

function tool(args, input) {
  const result = spawnSync(toolPath, ['intentregex', ...args], { input, encoding: 'utf8', maxBuffer: 1 << 28 });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout;
}

function generator(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return Math.floor((state / 2 ** 32) * n);
  };
}

// Words of the patterns, their near misses, and the characters where
// engines tend to differ: white space inside and outside JavaScript's set,
// line terminators, lone and paired surrogates, letters whose case folding
// leaves ASCII (U+212A, U+017F, U+0131), fullwidth and Arabic-Indic digits.
const WORDS = [
  '列出', '查看', '显示', '有哪些', '所有', '项目', '新建', '创建', '添加', '建一个', '勘察点', '点位', '钻孔', '孔位',
  '新增', '加一个', '插入', '质量检查', '数据检查', '检查一下', '检查数据', '查一下问题', '质检', '生成', '出一份', '导出',
  '做一份', '报告', '成果', '报表', '备份', '打包备份', '截图', '导出图', '保存地图图片', '切换', '换成', '改为', '卫星',
  '地形', '影像', '底图', '在线图', '离线', '包', '地图', '下载', '删除', '照片', '影像留证', '轨迹', '记住', '以后都',
  '默认用', '记一下', '在线', '探井', '静力', '静探',
  'list', 'projects', 'project', 'create', 'new', 'survey', 'points', 'point', 'add', 'quality', 'check', 'generate',
  'export', 'report', 'backup', 'archive', 'screenshot', 'switch', 'basemap', 'layer', 'delete', 'offline', 'download',
  'remember', 'terrain', 'osm', 'street', 'test_pit', 'testpit', 'test-pit', 'cpt', 'ZK01', 'zk_1', 'TJ-3', 'abcde12345',
];
const SPACES = ['\t', '\n', '\v', '\f', '\r', ' ', '\u00A0', '\u1680', '\u2000', '\u2005', '\u200A', '\u2028', '\u2029',
  '\u202F', '\u205F', '\u3000', '\uFEFF', '\u0085', '\u180E', '\u200B'];
const ODD = ['\u212A', '\u017F', '\u0131', '\u0130', '\uFF11', '\uFF21', '\u0661', '\u0669', '\uD83D', '\uDE00', '\uD83D\uDE00',
  '-', '_', '：', '，', 'é', 'É'];

function randomText(next) {
  const pieces = [];
  const count = next(10);
  for (let i = 0; i < count; i++) {
    const kind = next(8);
    if (kind < 3) {
      let word = WORDS[next(WORDS.length)];
      if (next(3) === 0) word = Array.from(word, (c) => (next(2) ? c.toUpperCase() : c)).join('');
      if (next(6) === 0) word = word.replace(/k/gi, '\u212A').replace(/s/g, '\u017F').replace(/i/g, '\u0131');
      pieces.push(word);
    } else if (kind < 5) {
      pieces.push(Array.from({ length: 1 + next(3) }, () => SPACES[next(SPACES.length)]).join(''));
    } else if (kind === 5) {
      pieces.push(ODD[next(ODD.length)]);
    } else if (kind === 6) {
      pieces.push(String.fromCharCode(next(2) ? 0x21 + next(0x5E) : next(0x10000)));
    } else {
      pieces.push(String(next(100000)));
    }
  }
  return pieces.join('');
}

function units(text) {
  return Array.from({ length: text.length }, (_, k) => text.charCodeAt(k).toString(16).padStart(4, '0')).join('');
}

function nodeMatches(regex, text) {
  regex.lastIndex = 0;
  const spans = [];
  for (let m; (m = regex.exec(text)) !== null;) {
    spans.push(`${m.index}-${m.index + m[0].length}`);
    if (m[0].length === 0) regex.lastIndex++;
  }
  return spans.join(',');
}

test('the 35 intent patterns match as Node RegExp does', withSeed(oracleSeed(2026), (t, seed) => {
  const patterns = tool(['patterns'], '').split('\n').slice(0, -1).map((line) => {
    const [flag, source] = [line.slice(0, 1), line.slice(2)];
    return new RegExp(source, flag === 'i' ? 'gi' : 'g');
  });
  assert.equal(patterns.length, 35);
  const next = generator(seed);
  const texts = ['', 'list projects', 'LIST\u3000PROJECTS', 'li\u017Ft project\u017F', '列出😀😀项目', '列出😀😀😀项目', 'zk_01', 'ZK-0001'];
  while (texts.length < 200000) texts.push(randomText(next));
  const got = tool(['match'], texts.map(units).join('\n') + '\n').split('\n');
  const mismatches = [];
  let matches = 0;
  texts.forEach((text, i) => {
    const want = patterns.map((regex) => nodeMatches(regex, text));
    const have = got[i].split(';');
    want.forEach((spans, p) => {
      if (spans) matches += spans.split(',').length;
      if (have[p] !== spans && mismatches.length < 10) mismatches.push(`pattern ${p + 1} on ${JSON.stringify(text)}: node ${spans}, kernel ${have[p]}`);
    });
  });
  assert.deepEqual(mismatches, []);
  assert.ok(matches > 100000, `only ${matches} matches`);
}));
