// intentParseJson and hashInputText: sentences (Chinese and English) to
// operations, inputs, questions, risk actions and outputs; the context
// argument; long and random texts; the hash against FNV-1a written here over
// JavaScript's own code units.
import test from 'node:test';
import assert from 'node:assert/strict';
import { kiv } from './addon.mjs';
import { oracleSeed, withSeed } from './seeded_random.mjs';

const ASK_SENTENCE = '请用一句话描述你要完成的任务';
const NOTHING = '没有识别到可执行的操作，可以试试：列出项目 / 质量检查 / 生成报告 / 导出备份 / 切换卫星底图';
const ASK_PROJECT_OR_NAME = '请先选择一个项目，或告诉我项目名称';
const ASK_PROJECT = '请先选择一个项目';
const ASK_CODE = '请补充孔号（例如 ZK01）';
const LOCKED = ['项目名称', '孔号'];

const parse = (text, context) => JSON.parse(kiv.intentParseJson(text, context === undefined ? undefined : JSON.stringify(context)));

// [sentence, context or undefined, expected members (others not checked)].
const SENTENCES = [
  // Which rules a sentence names.
  ['列出所有项目', undefined, { operations: ['project.list'], inputs: {}, output: null, questions: [], lockedFields: LOCKED }],
  ['列出我在城南的全部项目', undefined, { operations: [], questions: [NOTHING], lockedFields: [] }],
  ['查看项目里的照片', { currentProjectId: 'p1' }, { operations: ['project.list', 'photo.list'], inputs: { projectId: 'p1' } }],
  ['导出备份', undefined, { operations: ['backup.create'], riskActions: ['生成本地备份包'], output: { kind: 'backup' } }],
  ['导出报告', undefined, { operations: ['report.generate'], questions: [ASK_PROJECT_OR_NAME], output: { kind: 'report', format: 'md' } }],
  ['离线地图包有哪些', undefined, { operations: ['offline.listPackages'], inputs: {}, riskActions: [], output: null }],
  ['删除离线包', undefined, { operations: ['offline.delete'], questions: ['请指定要删除的离线包 ID'] }],
  ['下载离线地图', undefined, { operations: ['offline.download'] }],
  ['照片', undefined, { operations: [], questions: [NOTHING] }],
  ['轨迹列出来', undefined, { operations: ['trajectory.list'], questions: [ASK_PROJECT] }],
  ['Quality Check', { currentProjectId: 'p' }, { operations: ['quality.check'], inputs: { projectId: 'p' }, output: { kind: 'qualityReport' } }],
  ['QUALITY   CHECK', undefined, { operations: ['quality.check'] }],
  ['qualitycheck', undefined, { operations: [] }],
  ['remember this', undefined, { operations: ['memory.remember'], questions: ['请告诉我要记住什么'], inputs: {} }],
  ['I remembered it', undefined, { operations: [] }],
  ['list survey points', undefined, { operations: ['surveyPoint.list'], questions: [ASK_PROJECT_OR_NAME] }],
  ['add survey points', undefined, { operations: [] }],
  ['create projects', undefined, { operations: [] }],
  ['switch to basemap', undefined, { operations: [] }],
  ['please generate report, then take a screenshot', undefined, { operations: ['report.generate', 'map.exportScreenshot'], output: { kind: 'report', format: 'md' }, riskActions: ['生成本地报告文件', '生成本地图片'] }],
  ['backup and delete offline', undefined, { operations: ['backup.create', 'offline.delete'], questions: ['请指定要删除的离线包 ID'] }],
  ['download offline tiles', undefined, { operations: ['offline.download'] }],
  // Extractors.
  ['新建项目：城南二期，明天开工', undefined, { inputs: { name: '城南二期' }, questions: [] }],
  ['新建项目', undefined, { inputs: {}, questions: ['请补充项目名称'] }],
  ['新建项目数据', undefined, { inputs: {}, questions: ['请补充项目名称'] }],
  ['create project Alpha', undefined, { operations: ['project.create'], inputs: { name: 'Alpha' } }],
  ['Create Project Alpha', undefined, { operations: ['project.create'], inputs: {}, questions: ['请补充项目名称'] }],
  ['新建一个项目叫城南', undefined, { inputs: { name: '叫城南' } }],
  ['新建项目', { currentProjectName: '城南' }, { assumptions: ['默认沿用当前工程坐标系'] }],
  ['新建项目', { currentProjectName: '' }, { assumptions: [] }],
  ['添加钻孔 zk_01', { currentProjectId: 'p1' }, { inputs: { projectId: 'p1', code: 'ZK01', type: 'borehole' }, questions: [], riskActions: ['写入本地勘察点记录'], output: { kind: 'surveyPoint' } }],
  ['add point zk-1', { currentProjectId: 'p1' }, { operations: ['surveyPoint.create'], inputs: { projectId: 'p1', code: 'ZK-1', type: 'borehole' } }],
  ['添加探井点位 TJ3', { currentProjectId: 'p1' }, { inputs: { projectId: 'p1', code: 'TJ3', type: 'test_pit' } }],
  ['添加静探孔位', { currentProjectId: 'p1' }, { inputs: { projectId: 'p1', type: 'cpt' }, questions: [ASK_CODE] }],
  ['添加钻孔', { currentProjectId: '' }, { inputs: { type: 'borehole' }, questions: [ASK_PROJECT, ASK_CODE] }],
  ['切换到地形图', undefined, { operations: ['map.switchBasemap'], inputs: { source: 'tianditu-terrain' }, output: { kind: 'viewState' }, source: 'rule' }],
  ['换成在线图', undefined, { inputs: { source: 'osm' } }],
  ['切换卫星底图', undefined, { inputs: { source: 'tianditu-satellite' } }],
  ['switch layer to terrain', undefined, { operations: ['map.switchBasemap'], inputs: { source: 'tianditu-terrain' } }],
  ['切换卫星底图', { defaults: { projectId: 0 } }, { inputs: { source: 'tianditu-satellite' }, source: 'mixed' }],
  ['切换卫星底图', { defaults: { projectId: '' } }, { inputs: { source: 'tianditu-satellite' } }],
  ['切换卫星底图', { defaults: { projectId: 7 } }, { inputs: { source: 'tianditu-satellite', projectId: 7 } }],
  ['切换卫星底图', { defaults: { projectId: [] }, currentProjectId: 'p' }, { inputs: { source: 'tianditu-satellite', projectId: [] } }],
  ['切换卫星底图', { defaults: { other: 1 } }, { source: 'mixed' }],
  ['切换卫星底图', { defaults: {} }, { source: 'rule' }],
  ['删除离线包 pkg-001', undefined, { inputs: { packageId: 'pkg-001' }, riskActions: ['删除本地离线瓦片包（不可恢复）'], output: { kind: 'void' } }],
  ['删除离线地图包：abc，然后', undefined, { operations: ['offline.delete'], inputs: { packageId: 'abc' } }],
  ['删除离线数据', undefined, { questions: ['请指定要删除的离线包 ID'] }],
  ['记住一下', undefined, { inputs: {}, questions: ['请告诉我要记住什么'], riskActions: ['写入本地记忆'], output: { kind: 'memory' } }],
  ['以后都用卫星图', undefined, { operations: ['memory.remember'], inputs: { key: 'user.note', value: '用卫星图' }, questions: [] }],
  ['下载离线地图 0-18 级', undefined, { inputs: { sourceId: 'tianditu-satellite' }, questions: ['请确认下载范围（最小/最大经纬度）与缩放级别'], riskActions: ['调用在线瓦片服务（消耗天地图配额）'], output: { kind: 'offlinePackage' } }],
  // The parser's merging.
  ['', undefined, { goal: '', operations: [], questions: [ASK_SENTENCE], lockedFields: [], output: null, source: 'rule' }],
  ['\u3000\uFEFF \u3000', undefined, { goal: '', questions: [ASK_SENTENCE] }],
  ['你好', undefined, { goal: '你好', questions: [NOTHING], lockedFields: [], source: 'rule' }],
  ['新建项目 城南二期', undefined, { goal: '新建项目 城南二期', operations: ['project.create'], inputs: { name: '城南二期' }, riskActions: ['创建本地项目记录'], output: { kind: 'project' }, questions: [], assumptions: [], lockedFields: LOCKED, source: 'rule', constraints: {} }],
  ['质量检查然后生成报告', { currentProjectId: 'p1' }, { operations: ['quality.check', 'report.generate'], inputs: { projectId: 'p1' }, output: { kind: 'qualityReport' }, riskActions: ['生成本地报告文件'], questions: [] }],
  ['质量检查然后生成报告', undefined, { questions: [ASK_PROJECT_OR_NAME] }],
  ['切换卫星底图并列出照片', { currentProjectId: 'p1', defaults: { projectId: 7 } }, { operations: ['map.switchBasemap', 'photo.list'], inputs: { source: 'tianditu-satellite', projectId: 'p1' }, output: { kind: 'viewState' }, source: 'mixed' }],
  ['  \t列出项目\uD800 \n', undefined, { goal: '列出项目\uFFFD', operations: ['project.list'] }],
];

test('sentences give their operations, inputs, questions, actions and outputs', () => {
  for (const [sentence, context, want] of SENTENCES) {
    const got = parse(sentence, context);
    assert.deepEqual(Object.keys(got), ['goal', 'inputs', 'operations', 'output', 'constraints', 'lockedFields',
      'questions', 'assumptions', 'riskActions', 'source']);
    for (const [key, value] of Object.entries(want)) {
      assert.deepEqual(got[key], value, `${JSON.stringify(sentence)} ${JSON.stringify(context)}: ${key}`);
    }
  }
});

test('the context argument: absent forms, non-objects, malformed JSON', () => {
  const sentence = '切换卫星底图并列出照片';
  const plain = kiv.intentParseJson(sentence);
  for (const context of ['', 'null', undefined, null, 5, {}, ['x'], '[]', '5', '"s"', '{"defaults":[1]}']) {
    assert.equal(kiv.intentParseJson(sentence, context), plain, JSON.stringify(context));
  }
  assert.throws(() => kiv.intentParseJson(sentence, '{'), (e) => e instanceof Error && !/contextJson/.test(e.message));
  assert.throws(() => kiv.intentParseJson(), { message: 'intentParseJson(text, contextJson?) 需要至少 1 个参数' });
  assert.throws(() => kiv.intentParseJson(1), { message: 'text 必须是字符串' });
  // The same text always gives the same intent, byte for byte.
  assert.equal(kiv.intentParseJson('新建项目 城南', '{"currentProjectName":"x"}'), kiv.intentParseJson('新建项目 城南', '{"currentProjectName":"x"}'));
});

test('long and random texts return their intents', withSeed(oracleSeed(12345), (t, start) => {
  const long = parse('list' + ' '.repeat(1e6) + 'projects');
  assert.deepEqual(long.operations, ['project.list']);
  let seed = start;
  const next = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed % n;
  };
  const alphabet = ['列出', '项目', 'list', ' ', '\u3000', 'a', '1', '\uD83D', '\uDE00', '_', '：', '，', '删除', '离线', '包', 'x'];
  const parts = [];
  for (let n = 0; n < 1 << 20;) {
    const piece = alphabet[next(alphabet.length)];
    parts.push(piece);
    n += piece.length;
  }
  const random = parse(parts.join(''));
  assert.ok(Array.isArray(random.operations));
  assert.ok(random.goal.length > 1e6);
}));

// FNV-1a over the UTF-16 code units JavaScript itself holds, after the
// host's replacement of lone surrogates.
function fnv1a(text) {
  let h = 0x811c9dc5;
  const s = text.toWellFormed();
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 0x01000193) >>> 0;
  return h.toString(16).padStart(8, '0');
}

test('hashInputText equals FNV-1a over the code units', withSeed(oracleSeed(99), (t, start) => {
  assert.equal(kiv.hashInputText(''), '811c9dc5');
  assert.equal(kiv.hashInputText('abc'), '1a47e90b');
  assert.equal(kiv.hashInputText('中'), '28619638');
  let seed = start;
  const next = (n) => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return Math.floor((seed / 2 ** 32) * n);
  };
  for (let i = 0; i < 5000; i++) {
    const units = Array.from({ length: next(24) }, () => [next(0x80), next(0x10000), 0xD800 + next(0x800), 0x4E00 + next(0x5000)][next(4)]);
    const text = String.fromCharCode(...units);
    assert.equal(kiv.hashInputText(text), fnv1a(text), JSON.stringify(text));
  }
  assert.throws(() => kiv.hashInputText(), { message: 'hashInputText(text) 需要 1 个字符串参数' });
  assert.throws(() => kiv.hashInputText(1), { message: 'text 必须是字符串' });
  assert.equal(kiv.hashInputText('abc', 1), '1a47e90b');
}));
