// The memory file under stress: a write that hits the file-size limit (also
// over a damaged file), two worker threads writing one file, writers killed
// at random moments, a file the process may not read, and values nested
// near the JSON reader's depth limit.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import { addonPath, kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { scratchDirForAChildWithoutRoot } from './give_up_root.mjs';
import { ORACLE_SEED, mulberry32, withSeed } from './seeded_random.mjs';

const writer = fileURLToPath(new URL('./memory_writer.mjs', import.meta.url));
const env = { ...process.env, KIV_ADDON: addonPath };
const dir = scratchDir();

// A damaged file (not JSON) is moved aside only once the new file is
// complete, so a write that fails leaves it where it was.
test('a write cut short by the file-size limit keeps the old file, damaged or not, and leaves no temporary file', () => {
  for (const [folder, old] of [['limited', '[]'], ['damaged', '[{"key":"a"']]) {
    const file = path.join(dir, folder, 'mem.json');
    fs.mkdirSync(path.dirname(file));
    fs.writeFileSync(file, old);
    // dash counts the limit in 512-byte blocks: 8 KiB here, less than the value.
    const run = spawnSync('/bin/sh', ['-c', 'ulimit -f 16; exec "$0" "$@"', process.execPath,
      writer, 'big', file, '100000'], { encoding: 'utf8', env });
    assert.equal(run.status, 0, run.stderr);
    const outcome = JSON.parse(run.stdout);
    assert.equal(outcome.ok, false);
    assert.ok(outcome.message.startsWith(`无法写入文件: ${file}.tmp`), outcome.message);
    assert.equal(fs.readFileSync(file, 'utf8'), old);
    assert.deepEqual(fs.readdirSync(path.dirname(file)), ['mem.json']);
  }
});

test('two worker threads writing one file lose no update', async () => {
  const file = path.join(dir, 'threads.json');
  const workers = ['a', 'b'].map((prefix) =>
    new Worker(writer, { workerData: { mode: 'worker', path: file, prefix, count: 500 }, env }));
  await Promise.all(workers.map((w) => once(w, 'message')));
  await Promise.all(workers.map((w) => w.terminate()));
  const keys = JSON.parse(fs.readFileSync(file, 'utf8')).map((r) => r.key);
  assert.equal(keys.length, 1000);
  assert.equal(new Set(keys).size, 1000);
});

test('a writer killed at random moments leaves a whole file every time', withSeed(ORACLE_SEED, async () => {
  const file = path.join(dir, 'killed.json');
  const random = mulberry32(ORACLE_SEED + 1);
  let last = 0;
  for (let round = 0; round < 20; round++) {
    const child = spawn(process.execPath, [writer, 'loop', file], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    await once(child.stdout, 'data');
    await sleep((random() / 2 ** 32) * 40);
    child.kill('SIGKILL');
    await once(child, 'exit');
    const records = JSON.parse(fs.readFileSync(file, 'utf8'));
    // Either the old list or a newer one: keys k0… without a gap, values intact.
    assert.ok(records.length >= last, `round ${round}: ${records.length} < ${last}`);
    records.forEach((r, i) => assert.deepEqual([r.key, r.value], [`k${i}`, i]));
    last = records.length;
  }
  // Temporary files of killed writers may stay; nothing else may appear.
  for (const name of fs.readdirSync(dir)) {
    if (name.startsWith('killed.json')) assert.match(name, /^killed\.json(\.tmp-\d+-[0-9a-f]{16})?$/);
  }
}));

// The child gives up root when it has it, so that permissions bind it too,
// in a folder it can reach.
test('a file or folder the process may not read: every call raises the read message and nothing moves', (t) => {
  const asWho = process.getuid() === 0 ? 'nobody' : 'self';
  const { dir: shared, skip } = scratchDirForAChildWithoutRoot();
  if (skip) return t.skip(skip);
  fs.chmodSync(shared, 0o777);  // the child may enter and write
  for (const [what, locked] of [['file', (file) => file], ['folder', (file) => path.dirname(file)]]) {
    const folder = path.join(shared, what);
    fs.mkdirSync(folder);
    fs.chmodSync(folder, 0o777);
    const file = path.join(folder, 'mem.json');
    kiv.memoryStoreUpsert(kiv.memoryStoreCreate(file), JSON.stringify({ scope: 's', key: 'a', value: 1 }));
    const good = fs.readFileSync(file);
    fs.chmodSync(locked(file), 0o000);
    const run = spawnSync(process.execPath, [writer, 'every', file, asWho], { encoding: 'utf8', env });
    fs.chmodSync(locked(file), what === 'file' ? 0o600 : 0o777);
    assert.equal(run.status, 0, run.stderr);
    const outcomes = JSON.parse(run.stdout);
    assert.equal(outcomes.length, 13);
    for (const [name, message] of outcomes) assert.equal(message, `无法读取文件: ${file}`, `${what}: ${name}`);
    assert.deepEqual(fs.readFileSync(file), good, what);
    assert.deepEqual(fs.readdirSync(folder), ['mem.json'], what);
  }
});

// `depth` nested arrays around the number 1.
const nested = (depth) => {
  let v = 1;
  for (let i = 0; i < depth; i++) v = [v];
  return v;
};

// The file wraps a value in its array and record object (2 levels) and a
// case's args in those and the case's value, steps and step (5 levels): a
// value of 999 levels or args of 996 would pass the reader's 1000.
test('a value or args too deep to read back from the file are refused and write nothing', () => {
  const file = path.join(dir, 'deep', 'mem.json');
  const store = kiv.memoryStoreCreate(file);
  const distillation = kiv.distillationCreate(file);
  const refused = [
    () => kiv.memoryStoreUpsert(store, JSON.stringify({ scope: 's', key: 'new', value: nested(999) })),
    () => kiv.memoryStoreUpsert(store, JSON.stringify({ scope: 's', key: 'deepest', value: { a: nested(998) } })),
    ...[996, 997].map((depth) => () => kiv.distillationRecordOutcome(distillation, JSON.stringify({ goal: 'g2',
      success: true, steps: [{ toolId: 't', args: nested(depth) }] }))),
  ];
  // Refused before anything was written: no file, not even its folder.
  for (const call of refused) assert.throws(call, { message: 'JSON 嵌套层级过深' });
  assert.equal(fs.existsSync(path.dirname(file)), false);
  kiv.memoryStoreUpsert(store, JSON.stringify({ scope: 's', key: 'deepest', value: nested(998) }));
  kiv.distillationRecordOutcome(distillation, JSON.stringify({ goal: 'g', success: true,
    steps: [{ toolId: 't', args: nested(995) }] }));
  const good = fs.readFileSync(file);
  for (const call of refused) assert.throws(call, { message: 'JSON 嵌套层级过深' });
  assert.deepEqual(fs.readFileSync(file), good);
  assert.deepEqual(fs.readdirSync(path.dirname(file)), ['mem.json']);
  // What was accepted reads back whole, through Node's reader and a new handle.
  assert.equal(JSON.parse(good.toString()).length, 2);
  const listed = JSON.parse(kiv.memoryStoreList(kiv.memoryStoreCreate(file)));
  assert.deepEqual(listed.map((r) => r.type), ['preference', 'case']);
  assert.deepEqual(listed[0].value, nested(998));
  assert.deepEqual(listed[1].value.steps[0].args, nested(995));
});

test('after 1,000 random accepted writes of values near the depth limit, every handle lists every record', withSeed(ORACLE_SEED, () => {
  const file = path.join(dir, 'deep-random', 'mem.json');
  const random = mulberry32(ORACLE_SEED);
  const store = kiv.memoryStoreCreate(file);
  const distillation = kiv.distillationCreate(file);
  const expected = new Map();  // "scope key" → value
  // Each write is a memory upsert (a value of 992–999 levels, which fits up
  // to 998) or a case (args of 989–997 levels, fitting up to 995), over two
  // memory keys and one goal, so the file stays small enough to rewrite
  // quickly. Each gives whether it fits, and runs to [identity, value].
  const writes = [
    () => {
      const key = `k${random() % 2}`;
      const depth = 992 + (random() % 8);
      const value = nested(depth);
      return [depth <= 998, () => {
        kiv.memoryStoreUpsert(store, JSON.stringify({ scope: 's', key, value }));
        return [`s ${key}`, value];
      }];
    },
    () => {
      const depth = 989 + (random() % 9);
      const outcome = JSON.stringify({ goal: '导出 KML', success: true, steps: [{ toolId: 'export.kml', args: nested(depth) }] });
      return [depth <= 995, () => {
        const r = JSON.parse(kiv.distillationRecordOutcome(distillation, outcome));
        return [`${r.scope} ${r.key}`, r.value];
      }];
    },
  ];
  const listsEverything = (handle, when) => {
    const listed = JSON.parse(kiv.memoryStoreList(handle, '{"includeDisabled":true}'));
    assert.deepEqual(new Map(listed.map((r) => [`${r.scope} ${r.key}`, r.value])), expected, when);
  };
  // What the memory file holds, or null while there is none. A refusal
  // changes nothing: one drawn before the first accepted write (about one
  // seed in six draws one first) leaves no file at all.
  const held = () => (fs.existsSync(file) ? fs.readFileSync(file) : null);
  let accepted = 0;
  let refusals = 0;
  while (accepted < 1000) {
    const [fits, write] = writes[random() % writes.length]();
    if (fits) {
      const [identity, value] = write();
      expected.set(identity, value);
      accepted++;
      if (accepted % 100 === 0) listsEverything(kiv.memoryStoreCreate(file), `after ${accepted} writes`);
    } else {
      const before = held();
      assert.throws(write, { message: 'JSON 嵌套层级过深' });
      assert.deepEqual(held(), before, `refusal ${refusals + 1}, after ${accepted} accepted writes`);
      refusals++;
    }
  }
  assert.ok(refusals > 0);
  for (const handle of [store, kiv.memoryStoreCreate(file)]) listsEverything(handle, 'at the end');
  assert.equal(JSON.parse(kiv.distillationStats(distillation)).casesKnown, 1);
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).length, expected.size);
  assert.deepEqual(fs.readdirSync(path.dirname(file)), ['mem.json']);
}));
