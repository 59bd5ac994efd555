// The distillation functions: usage texts and handle refusals both ways,
// scopes, how outcome documents are read, colliding goal fingerprints, one
// memory file shared by the three memory handle kinds, and statistics after
// a scripted run checked against a count kept here.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { oracleSeed, withSeed } from './seeded_random.mjs';

const dir = scratchDir();
let counter = 0;
const freshPath = () => path.join(dir, `d${++counter}`, 'mem.json');
const record = (h, input) => JSON.parse(kiv.distillationRecordOutcome(h, JSON.stringify(input)));
const plan = [{ stepId: 'step-1-project.list', toolId: 'project.list', args: {}, risk: 'R0' }];

test('usage texts and handle refusals both ways', () => {
  const file = freshPath();
  const h = kiv.distillationCreate(file);
  const usage = [
    ['distillationCreate', [], 'distillationCreate(memoryFilePath, scope?) 需要至少 1 个参数'],
    ['distillationRecallPlan', [h], 'distillationRecallPlan(handle, goal) 需要 2 个参数'],
    ['distillationMarkOnlineUsed', [], 'distillationMarkOnlineUsed(handle) 需要 1 个参数'],
    ['distillationRecordOutcome', [h], 'distillationRecordOutcome(handle, inputJson) 需要 2 个参数'],
    ['distillationStats', [], 'distillationStats(handle) 需要 1 个参数'],
  ];
  for (const [name, args, message] of usage) assert.throws(() => kiv[name](...args), { message }, name);
  const notOurs = '第一个参数必须是 distillationCreate() 返回的蒸馏句柄';
  for (const bad of [{}, kiv.memoryStoreCreate(file), kiv.learningEngineCreate(file), null]) {
    assert.throws(() => kiv.distillationStats(bad), { message: notOurs });
  }
  assert.throws(() => kiv.learningListCandidates(h), { message: '第一个参数必须是 learningEngineCreate() 返回的学习引擎句柄' });
  assert.throws(() => kiv.memoryStoreExportAll(h), { message: '第一个参数必须是 memoryStoreCreate() 返回的记忆库句柄' });
  assert.throws(() => kiv.distillationCreate(3), { message: 'memoryFilePath 必须是字符串' });
  assert.throws(() => kiv.distillationRecallPlan(h, 3), { message: 'goal 必须是字符串' });
  assert.equal(kiv.distillationMarkOnlineUsed(h), null);
  assert.equal(JSON.parse(kiv.distillationStats(h)).onlineInvocations, 1);
  assert.equal(fs.existsSync(file), false);
});

test('scopes', () => {
  const file = freshPath();
  const store = kiv.memoryStoreCreate(file);
  for (const [scope, expected] of [[undefined, 'workspace'], [5, 'workspace'], ['', 'workspace'], ['proj-1', 'proj-1']]) {
    const h = scope === undefined ? kiv.distillationCreate(file) : kiv.distillationCreate(file, scope);
    const r = record(h, { goal: `g ${expected} ${String(scope)}`, steps: plan, success: true });
    assert.equal(r.scope, expected);
    assert.ok(kiv.memoryStoreGet(store, expected, r.key));
  }
});

test('reading outcome documents', () => {
  const file = freshPath();
  const h = kiv.distillationCreate(file);
  const r = record(h, { goal: '查看项目列表', steps: plan, success: true });
  assert.equal(r.key, 'case.57ca9465');
  assert.equal(r.successCount, 1);
  assert.deepEqual(r.value, { fingerprint: 'case.57ca9465', goal: '查看项目列表',
    steps: [{ toolId: 'project.list', args: {} }], source: 'model' });

  assert.equal(kiv.distillationRecordOutcome(h, JSON.stringify({ goal: '查看项目列表', steps: plan, success: 'true' })),
    null);
  const store = kiv.memoryStoreCreate(file);
  assert.equal(JSON.parse(kiv.memoryStoreGet(store, 'workspace', 'case.57ca9465')).failureCount, 1);

  const one = record(h, { goal: 'g', steps: [1], success: true });
  assert.deepEqual(one.value.steps, [{ toolId: '', args: null }]);

  // Not an object: a failed outcome of the empty goal.
  assert.equal(kiv.distillationRecordOutcome(h, '[]'), null);
  assert.ok(kiv.memoryStoreGet(store, 'workspace', 'lesson.plan.case.811c9dc5'));

  const before = fs.readFileSync(file);
  for (const [input, message] of [[{ goal: 7, success: true }, '值不是字符串类型'],
    [{ goal: 'g', steps: {}, success: true }, '值不是数组类型'],
    [{ goal: 'g', steps: [{ toolId: 1 }], success: true }, '值不是字符串类型']]) {
    assert.throws(() => record(h, input), { message });
  }
  assert.throws(() => kiv.distillationRecordOutcome(h, '{'));
  assert.deepEqual(fs.readFileSync(file), before, 'refused documents write nothing');
});

test('colliding fingerprints never hand out each other\'s plan', () => {
  const h = kiv.distillationCreate(freshPath());
  const stored = record(h, { goal: 'export pqivies', steps: plan, success: true, userConfirmed: true });
  assert.equal(stored.key, 'case.cf54cdd2');
  assert.equal(JSON.parse(kiv.distillationRecallPlan(h, 'export pqivies')).goal, 'export pqivies');
  assert.equal(kiv.distillationRecallPlan(h, 'export ubcizxd'), null);
  assert.equal(JSON.parse(kiv.distillationStats(h)).localResolutions, 1);
  // Recording the other goal takes the key over, as the fingerprint says.
  assert.equal(record(h, { goal: 'export ubcizxd', steps: plan, success: true }).key, 'case.cf54cdd2');
});

test('memory store, learning and distillation handles on one file see each other', () => {
  const file = freshPath();
  const store = kiv.memoryStoreCreate(file);
  const learning = kiv.learningEngineCreate(file);
  const h = kiv.distillationCreate(file);
  const caseKey = record(h, { goal: '导出 KML', steps: plan, success: true, userConfirmed: true }).key;
  kiv.learningObserve(learning, JSON.stringify({ scope: 'workspace', userConfirmed: true,
    task: { taskId: 't', steps: [{ stepId: 's', toolId: 'export.kml' }],
      results: [{ stepId: 's', state: 'succeeded', verified: true }] } }));
  kiv.memoryStoreUpsert(store, JSON.stringify({ scope: 'workspace', key: 'note', value: 1 }));
  const keys = JSON.parse(kiv.memoryStoreList(store)).map((r) => r.key);
  assert.deepEqual(keys, [caseKey, 'trace.t', 'export.kml.outcome', 'note']);
  assert.ok(JSON.parse(kiv.learningRecall(learning, 'workspace')).some((m) => m.type === 'case'),
    'the learning handle recalls the confirmed case');

  assert.ok(kiv.distillationRecallPlan(h, '导出KML'));
  assert.equal(JSON.parse(kiv.distillationStats(h)).casesKnown, 1);
  assert.equal(kiv.memoryStoreSetEnabled(store, 'workspace', caseKey, false), true);
  assert.equal(kiv.distillationRecallPlan(h, '导出KML'), null);
  assert.equal(JSON.parse(kiv.distillationStats(h)).casesKnown, 0);
});

test('statistics after a scripted run equal a count kept here', withSeed(oracleSeed(7), (t, start) => {
  const file = freshPath();
  const h = kiv.distillationCreate(file, 'proj-1');
  const second = kiv.distillationCreate(file, 'proj-1');
  const goals = ['查看项目列表', 'export kml', '生成报告', 'quality check', 'plan route'];
  // Each goal's plans fail at its own rate, from never to well above the
  // 20 % a reliable case must stay under, so that every run has cases on
  // both sides of that line. (One rate for all goals near or above it left
  // some seeds with no reliable case at all.)
  const failureRates = [0, 0.05, 0.15, 0.25, 0.3];
  const model = new Map(goals.map((g) => [g, { s: 0, f: 0, confirmed: false, exists: false }]));
  const reliable = (m) => m.exists && (m.confirmed || (m.s >= 5 && m.f / (m.s + m.f) < 0.2));
  let seed = start;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  let online = 0;
  let local = 0;
  for (let i = 0; i < 300; i++) {
    const k = Math.floor(random() * goals.length);
    const goal = goals[k];
    const m = model.get(goal);
    const roll = random();
    if (roll < 0.45) {
      const confirmed = random() < 0.05;
      record(h, { goal, steps: plan, success: true, userConfirmed: confirmed });
      m.exists = true;
      m.s++;
      // The outcome always says whether the user confirmed: an unconfirmed
      // success withdraws an earlier confirmation.
      m.confirmed = confirmed;
    } else if (roll < 0.45 + failureRates[k]) {
      record(h, { goal, steps: plan, success: false });
      if (m.exists) m.f++;
    } else if (roll < 0.8) {
      kiv.distillationMarkOnlineUsed(h);
      online++;
    } else {
      const found = kiv.distillationRecallPlan(h, goal);
      assert.equal(found !== null, reliable(m), `${goal} after ${i} steps`);
      if (found !== null) local++;
    }
  }
  const cases = [...model.values()];
  const expected = {
    casesKnown: cases.filter((m) => m.exists).length,
    casesReliable: cases.filter(reliable).length,
    onlineInvocations: online,
    localResolutions: local,
    localCoverage: online + local === 0 ? 0 : local / (online + local),
  };
  assert.deepEqual(JSON.parse(kiv.distillationStats(h)), expected);
  assert.deepEqual(JSON.parse(kiv.distillationStats(second)),
    { ...expected, onlineInvocations: 0, localResolutions: 0, localCoverage: 0 });
  assert.ok(expected.casesReliable > 0 && local > 0, 'the script reached reliable cases');
}));

test('distilled plans keep no secrets; a goal holding one is not distilled', () => {
  const file = freshPath();
  const h = kiv.distillationCreate(file);
  const secrets = ['hunter2-Survey!', 'tok-9f86d081884c7d65', '13800138000', '15912345678'];
  const steps = [
    { toolId: 'export.kml', args: { format: 'kml', password: secrets[0], contact: secrets[2] } },
    { toolId: 'sync.upload', args: { auth: { token: secrets[1] }, notify: [`call ${secrets[3]}`, 'done'], zone: 39 } },
    { toolId: 'login', args: `Bearer ${secrets[1]}` },
  ];
  const written = kiv.distillationRecordOutcome(h, JSON.stringify({ goal: '导出 KML 并同步', steps, success: true,
    userConfirmed: true }));
  const store = kiv.memoryStoreCreate(file);
  for (const text of [written, fs.readFileSync(file, 'utf8'), kiv.memoryStoreExportAll(store)]) {
    for (const secret of secrets) assert.ok(!text.includes(secret), `${secret} in ${text}`);
  }
  assert.deepEqual(JSON.parse(kiv.distillationRecallPlan(h, '导出 KML 并同步')).steps, [
    { toolId: 'export.kml', args: { format: 'kml' } },
    { toolId: 'sync.upload', args: { auth: {}, notify: ['done'], zone: 39 } },
    { toolId: 'login', args: null },
  ]);

  const before = fs.readFileSync(file);
  const stats = kiv.distillationStats(h);
  for (const success of [true, false]) {
    assert.equal(kiv.distillationRecordOutcome(h, JSON.stringify({ goal: `给 ${secrets[2]} 发送报告`, steps: plan,
      success, userConfirmed: true })), null);
  }
  assert.deepEqual(fs.readFileSync(file), before, 'nothing stored for the goal');
  assert.equal(kiv.distillationStats(h), stats);
  assert.equal(kiv.distillationRecallPlan(h, `给 ${secrets[2]} 发送报告`), null);
});
