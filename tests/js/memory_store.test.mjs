// The memory store functions: argument checks and their order, list
// options, upsert documents, samples, removal, export, and the memory file's
// layout checked against Node's own JSON.stringify(…, null, 2).
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';

const dir = scratchDir();
let counter = 0;
const freshPath = () => path.join(dir, `m${++counter}`, 'mem.json');
const ISO = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

const upsert = (h, input) => JSON.parse(kiv.memoryStoreUpsert(h, JSON.stringify(input)));

test('a store on a missing path reads empty and creates the file on the first write', () => {
  const file = freshPath();
  const h = kiv.memoryStoreCreate(file);
  assert.equal(kiv.memoryStoreList(h), '[]');
  assert.equal(kiv.memoryStoreGet(h, 's', 'k'), null);
  assert.equal(kiv.memoryStoreRemove(h, 's', 'k'), false);
  assert.equal(kiv.memoryStoreRecordSample(h, 's', 'k', true), null);
  assert.equal(fs.existsSync(file), false);
  assert.equal(kiv.memoryStoreClearScope(h, 'none'), 0);
  assert.equal(fs.readFileSync(file, 'utf8'), '[]');
});

test('usage texts, handle refusals and the order of argument checks', () => {
  const h = kiv.memoryStoreCreate(freshPath());
  const usage = [
    ['memoryStoreCreate', [], 'memoryStoreCreate(filePath) 需要 1 个字符串参数'],
    ['memoryStoreList', [], 'memoryStoreList(handle, optionsJson?) 需要至少 1 个参数'],
    ['memoryStoreGet', [1, 2], 'memoryStoreGet(handle, scope, key) 需要 3 个参数'],
    ['memoryStoreUpsert', [h], 'memoryStoreUpsert(handle, inputJson) 需要 2 个参数'],
    ['memoryStoreRecordSample', [h, 's', 'k'],
      'memoryStoreRecordSample(handle, scope, key, success, now?) 需要 4 个参数'],
    ['memoryStoreSetEnabled', [h, 's', 'k'], 'memoryStoreSetEnabled(handle, scope, key, enabled) 需要 4 个参数'],
    ['memoryStoreRemove', [h, 's'], 'memoryStoreRemove(handle, scope, key) 需要 3 个参数'],
    ['memoryStoreClearScope', [h], 'memoryStoreClearScope(handle, scope) 需要 2 个参数'],
    ['memoryStoreExportAll', [], 'memoryStoreExportAll(handle) 需要 1 个参数'],
  ];
  for (const [name, args, message] of usage) assert.throws(() => kiv[name](...args), { message }, name);

  const notAHandle = '第一个参数必须是 memoryStoreCreate() 返回的记忆库句柄';
  const db = path.join(dir, 'x.sqlite');
  fs.writeFileSync(db, '');
  for (const bad of [{}, 'h', null, kiv.dbOpen(db)]) {
    assert.throws(() => kiv.memoryStoreGet(bad, 's', 'k'), { message: notAHandle });
  }
  assert.throws(() => kiv.memoryStoreCreate(5), { message: 'filePath 必须是字符串' });
  assert.throws(() => kiv.memoryStoreGet(h, 1, 2), { message: 'key 必须是字符串' });
  assert.throws(() => kiv.memoryStoreRemove(h, 1, 'k'), { message: 'scope 必须是字符串' });
  for (const bad of [1, 'true']) {
    assert.throws(() => kiv.memoryStoreRecordSample(h, 's', 'k', bad), /^Error: N-API 调用失败: napi_get_value_bool/);
    assert.throws(() => kiv.memoryStoreSetEnabled(h, 1, 2, bad), /^Error: N-API 调用失败: napi_get_value_bool/);
  }
  assert.throws(() => kiv.memoryStoreRecordSample(h, 1, 2, true, 3), { message: 'key 必须是字符串' });
});

test('list options', () => {
  const h = kiv.memoryStoreCreate(freshPath());
  upsert(h, { type: 'lesson', scope: 'a', key: '1' });
  upsert(h, { type: 'trace', scope: 'b', key: '2' });
  upsert(h, { type: 'lesson', scope: 'b', key: '3' });
  kiv.memoryStoreSetEnabled(h, 'b', '3', false);
  const keys = (options) => JSON.parse(kiv.memoryStoreList(h, options)).map((r) => r.key).join();
  const cases = [
    [undefined, '1,2'], [{}, '1,2'], ['', '1,2'], ['null', '1,2'], [42, '1,2'],
    ['{"type":"lesson"}', '1'], ['{"type":"Lesson"}', '1,2'], ['{"scope":"b"}', '2'], ['{"scope":7}', '1,2'],
    ['{"includeDisabled":true}', '1,2,3'], ['{"includeDisabled":"yes"}', '1,2'],
    ['{"type":"lesson","scope":"b","includeDisabled":true}', '3'], ['[]', '1,2'],
  ];
  for (const [options, expected] of cases) assert.equal(keys(options), expected, String(options));
  assert.throws(() => kiv.memoryStoreList(h, '  '));
  assert.throws(() => kiv.memoryStoreList(h, '{'));
});

test('upsert documents', () => {
  const h = kiv.memoryStoreCreate(freshPath());
  const empty = upsert(h, []);
  assert.deepEqual([empty.scope, empty.key, empty.type, empty.value, empty.origin], ['', '', 'preference', null, 'observe']);
  assert.throws(() => kiv.memoryStoreUpsert(h, '{"scope":5}'), { message: '值不是字符串类型' });
  assert.throws(() => kiv.memoryStoreUpsert(h, '{"key":null}'), { message: '值不是字符串类型' });
  assert.throws(() => kiv.memoryStoreUpsert(h, '{"key":"userPassword"}'), { message: '禁止写入敏感键: userPassword' });

  const r = upsert(h, {
    scope: 's', key: 'k', value: { a: [1] }, confidence: '0.9', origin: 'robot', type: 'nope',
    userConfirmed: 1, allowModelContext: true, now: '', expiresAt: 'later', sourceWorkflowId: 'wf',
  });
  assert.deepEqual(Object.keys(r), ['memoryId', 'type', 'scope', 'key', 'value', 'origin', 'sourceWorkflowId',
    'successCount', 'failureCount', 'sampleCount', 'confidence', 'userConfirmed', 'allowModelContext', 'disabled',
    'createdAt', 'updatedAt', 'expiresAt']);
  assert.equal(r.confidence, 0.1);
  assert.equal(r.origin, 'observe');
  assert.equal(r.type, 'preference');
  assert.equal(r.userConfirmed, false);
  assert.equal(r.createdAt, '');
  assert.match(r.memoryId, /^mem-[0-9a-z]{16}$/);

  const updated = upsert(h, { scope: 's', key: 'k', confidence: 1.5 });
  assert.equal(updated.value, null, 'an update without a value clears it');
  assert.equal(updated.confidence, 1.5);
  assert.match(updated.updatedAt, ISO);
  assert.equal(updated.memoryId, r.memoryId);
});

test('samples, enabling, removal and export', () => {
  const file = freshPath();
  const h = kiv.memoryStoreCreate(file);
  upsert(h, { scope: 's', key: 'k', value: 1 });
  const first = JSON.parse(kiv.memoryStoreRecordSample(h, 's', 'k', true, ''));
  assert.deepEqual([first.successCount, first.sampleCount, first.confidence], [1, 1, 0.2]);
  assert.match(first.updatedAt, ISO);
  assert.match(JSON.parse(kiv.memoryStoreRecordSample(h, 's', 'k', false, 5)).updatedAt, ISO);
  assert.equal(JSON.parse(kiv.memoryStoreRecordSample(h, 's', 'k', false, 'then')).updatedAt, 'then');

  assert.equal(kiv.memoryStoreSetEnabled(h, 's', 'k', false), true);
  assert.equal(kiv.memoryStoreSetEnabled(h, 's', 'missing', true), false);
  assert.equal(kiv.memoryStoreList(h), '[]');
  assert.equal(JSON.parse(kiv.memoryStoreGet(h, 's', 'k')).disabled, true);

  const exported = JSON.parse(kiv.memoryStoreExportAll(h));
  assert.deepEqual(Object.keys(exported), ['exportedAt', 'records']);
  assert.match(exported.exportedAt, ISO);
  assert.equal(exported.records.length, 1);

  // A second handle on the same file sees every write.
  const other = kiv.memoryStoreCreate(file);
  assert.equal(kiv.memoryStoreRemove(other, 's', 'k'), true);
  assert.equal(kiv.memoryStoreGet(h, 's', 'k'), null);
  assert.deepEqual(JSON.parse(kiv.memoryStoreExportAll(h)).records, []);
});

test('the memory file is laid out as JSON.stringify(…, null, 2) lays it out', () => {
  const file = freshPath();
  const h = kiv.memoryStoreCreate(file);
  const values = [null, 0.1, -0, 1e21, 1e-7, 'text "quoted" \\ \n\t\u0001 中文', [], {}, [1, [2, [{}]]],
    { nested: { deeper: [true, false, null] }, empty: [] }];
  values.forEach((value, i) => upsert(h, { scope: '区', key: `k${i}`, value }));
  kiv.memoryStoreRecordSample(h, '区', 'k0', true);
  const text = fs.readFileSync(file, 'utf8');
  assert.equal(text, JSON.stringify(JSON.parse(text), null, 2));
  assert.deepEqual(JSON.parse(text).map((r) => r.value), values.map((v) => JSON.parse(JSON.stringify(v))));
});
