// The learning functions: usage texts, handle refusals both ways, how the
// observe document is read, secret arguments never reaching the memory file,
// refused keys, and the candidate list of a handle.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';

const dir = scratchDir();
let counter = 0;
const freshPath = () => path.join(dir, `l${++counter}`, 'mem.json');
const observe = (h, input) => JSON.parse(kiv.learningObserve(h, JSON.stringify(input)));

const step = (stepId, toolId, args) => ({ stepId, toolId, toolVersion: '2.1', args, risk: 'R0', dependsOn: [] });
const done = (stepId, extra = {}) => ({ stepId, state: 'succeeded', verified: true, ...extra });

test('usage texts and handle refusals both ways', () => {
  const file = freshPath();
  const h = kiv.learningEngineCreate(file);
  const usage = [
    ['learningEngineCreate', [], 'learningEngineCreate(memoryFilePath) 需要 1 个字符串参数'],
    ['learningObserve', [h], 'learningObserve(handle, inputJson) 需要 2 个参数'],
    ['learningListCandidates', [], 'learningListCandidates(handle) 需要 1 个参数'],
    ['learningPromote', [h], 'learningPromote(handle, candidateId) 需要 2 个参数'],
    ['learningReject', [h], 'learningReject(handle, candidateId) 需要 2 个参数'],
    ['learningRecall', [h], 'learningRecall(handle, scope, keyword?) 需要至少 2 个参数'],
  ];
  for (const [name, args, message] of usage) assert.throws(() => kiv[name](...args), { message }, name);
  const store = kiv.memoryStoreCreate(file);
  for (const bad of [store, {}, null, 'h']) {
    assert.throws(() => kiv.learningListCandidates(bad),
      { message: '第一个参数必须是 learningEngineCreate() 返回的学习引擎句柄' });
  }
  assert.throws(() => kiv.memoryStoreList(h), { message: '第一个参数必须是 memoryStoreCreate() 返回的记忆库句柄' });
  assert.throws(() => kiv.learningEngineCreate(1), { message: 'memoryFilePath 必须是字符串' });
  assert.throws(() => kiv.learningPromote(h, 1), { message: 'candidateId 必须是字符串' });
  assert.throws(() => kiv.learningRecall(h, 1, 2), { message: 'scope 必须是字符串' });
  assert.equal(kiv.learningListCandidates(h), '[]');
  assert.equal(kiv.learningPromote(h, 'cand-x'), null);
  assert.equal(kiv.learningReject(h, 'cand-x'), false);
  assert.equal(fs.existsSync(file), false, 'nothing was written');
});

test('reading the observe document', () => {
  const file = freshPath();
  const h = kiv.learningEngineCreate(file);
  assert.equal(kiv.learningObserve(h, '{}'), '{"samplesRecorded":0,"candidates":[]}');
  const store = kiv.memoryStoreCreate(file);
  assert.deepEqual(JSON.parse(kiv.memoryStoreList(store)).map((r) => [r.scope, r.key]), [['', 'trace.']]);

  // "true" as a string confirms nothing and rejects nothing.
  const r = observe(h, { task: { taskId: 't', steps: [step('s', 'exp')], results: [done('s')] }, scope: 'w',
    userConfirmed: 'true' });
  assert.equal(r.candidates[0].status, 'candidate');
  assert.equal(kiv.memoryStoreGet(store, 'w', 'correction.t'), null);

  // verified 1 is not verified; recovery 5 is none; error null is an error with an empty code.
  observe(h, { task: { taskId: 't2', steps: [step('s', 'exp')],
    results: [{ stepId: 's', state: 'failed', verified: 1, error: { code: 'E9' } }] }, scope: 'w' });
  assert.equal(kiv.memoryStoreGet(store, 'w', 'lesson.E9'), null);
  observe(h, { task: { taskId: 't3', steps: [step('s', 'exp')],
    results: [{ stepId: 's', state: 'failed', verified: true, recovery: 5, error: null }] }, scope: 'w' });
  assert.deepEqual(JSON.parse(kiv.memoryStoreGet(store, 'w', 'lesson.')).value,
    { code: '', message: '', actions: ['manual_handle'] });

  const before = fs.readFileSync(file);
  for (const [input, message] of [
    [{ task: { taskId: 't', steps: [{ stepId: 's', toolId: 5 }] } }, '值不是字符串类型'],
    [{ task: { steps: {} } }, '值不是数组类型'],
    [{ task: { results: [{ stepId: 's', error: { code: 1 } }] } }, '值不是字符串类型'],
    [{ scope: 1 }, '值不是字符串类型'],
  ]) {
    assert.throws(() => observe(h, input), { message });
  }
  assert.deepEqual(fs.readFileSync(file), before, 'refused documents write nothing');
});

test('secret arguments never reach the memory file', () => {
  const file = freshPath();
  const h = kiv.learningEngineCreate(file);
  const args = { pwd: 's3cr3t-pw-1', password: 's3cr3t-pw-2', token: 's3cr3t-tok-3', format: 'kml' };
  observe(h, { task: { taskId: 't', steps: [step('s', 'export.file', args)], results: [done('s')] }, scope: 'w' });
  const all = kiv.memoryStoreExportAll(kiv.memoryStoreCreate(file));
  for (const secret of ['s3cr3t-pw-1', 's3cr3t-pw-2', 's3cr3t-tok-3']) assert.ok(!all.includes(secret), secret);
  const format = JSON.parse(all).records.find((r) => r.key === 'export.file.format');
  assert.equal(format.value, 'kml');
  assert.equal(format.type, 'preference');
});

test('refused keys: a lesson is skipped, a tool id ends the observation with nothing written', () => {
  const file = freshPath();
  const h = kiv.learningEngineCreate(file);
  observe(h, { task: { taskId: 't', steps: [step('s', 'sync')],
    results: [{ stepId: 's', state: 'failed', verified: true, error: { code: 'TOKEN_EXPIRED', message: 'x' } }] },
  scope: 'w' });
  const keys = JSON.parse(kiv.memoryStoreExportAll(kiv.memoryStoreCreate(file))).records.map((r) => r.key);
  assert.deepEqual(keys, ['trace.t', 'sync.outcome']);

  const before = fs.readFileSync(file);
  assert.throws(() => observe(h, { task: { taskId: 't2', steps: [step('a', 'export.file'), step('b', 'auth.token')],
    results: [done('a'), done('b')] }, scope: 'w' }), { message: '禁止写入敏感键: auth.token.outcome' });
  assert.deepEqual(fs.readFileSync(file), before);
  assert.equal(JSON.parse(kiv.learningListCandidates(h)).length, 1, 'only the first observation graded');
});

test('candidates: one entry per memory on the handle, two in the observation that sampled it twice', () => {
  const file = freshPath();
  const h = kiv.learningEngineCreate(file);
  const r = observe(h, { task: { taskId: 't', steps: [step('a', 'exp'), step('b', 'exp')],
    results: [done('a'), done('b')] }, scope: 'w' });
  assert.deepEqual(r.candidates.map((c) => c.successCount), [1, 2]);
  const list = JSON.parse(kiv.learningListCandidates(h));
  assert.equal(list.length, 1);
  assert.deepEqual(Object.keys(list[0]), ['candidateId', 'type', 'scope', 'key', 'value', 'samples', 'successCount',
    'failureCount', 'confidence', 'status', 'reason', 'createdAt']);
  assert.equal(list[0].type, 'outcome');
  assert.equal(list[0].key, 'exp.outcome');

  const other = kiv.learningEngineCreate(file);
  assert.equal(kiv.learningPromote(other, list[0].candidateId), null, 'another handle never graded it');
  const promoted = JSON.parse(kiv.learningPromote(h, list[0].candidateId));
  assert.equal(promoted.userConfirmed, true);
  assert.equal(promoted.confidence, 0.95);
  // Recall: suggestable memories of the scope, with or without a keyword.
  for (const keyword of [undefined, '', null, 5]) {
    assert.deepEqual(JSON.parse(kiv.learningRecall(h, 'w', keyword)).map((m) => m.key), ['exp.outcome']);
  }
  assert.equal(kiv.learningRecall(h, 'w', 'KML'), '[]');
  assert.equal(kiv.learningReject(h, list[0].candidateId), true);
  assert.equal(kiv.learningRecall(h, 'w'), '[]');
});

test('argument names holding a phone or ID number or an e-mail address are never learned', () => {
  const file = freshPath();
  const h = kiv.learningEngineCreate(file);
  const names = ['13800138000', '11010519491231002X', 'zhang.san@example.com', 'notify 15912345678'];
  const args = Object.fromEntries([...names.map((n) => [n, 'x']), ['format', 'kml']]);
  observe(h, { task: { taskId: 't', steps: [step('s', 'export.file', args)], results: [done('s')] }, scope: 'w' });
  const text = fs.readFileSync(file, 'utf8');
  for (const secret of ['13800138000', '11010519491231002X', 'zhang.san@example.com', '15912345678']) {
    assert.ok(!text.includes(secret), secret);
  }
  const keys = JSON.parse(kiv.memoryStoreExportAll(kiv.memoryStoreCreate(file))).records.map((r) => r.key);
  assert.deepEqual(keys, ['trace.t', 'export.file.outcome', 'export.file.format']);
});
