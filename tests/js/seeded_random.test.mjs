// The seed helpers of the randomised tests (tests/js/seeded_random.mjs):
// KIV_ORACLE_SEED is taken over a pinned seed, refused when it holds no
// plain seed, and named in every failure a seeded test reports. The cases
// run in child nodes: the helper reads the variable once, on loading (a
// child loads it afresh for each value, under a URL of its own), and a
// child's report of a failing test is read back as a CI log would show it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const helper = new URL('./seeded_random.mjs', import.meta.url).href;

// Runs `source` (an ES module) in a child node with KIV_ORACLE_SEED set to
// `seed` (unset when undefined): { status, out } where out is standard
// output and error together. The child reports its tests itself, in TAP,
// not to this run's runner.
function runWithSeed(seed, source) {
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  delete env.KIV_ORACLE_SEED;
  if (seed !== undefined) env.KIV_ORACLE_SEED = seed;
  const run = spawnSync(process.execPath, ['--test-reporter=tap', '--input-type=module', '-e', source],
    { encoding: 'utf8', env, timeout: 60000 });
  assert.equal(run.error, undefined, `the child did not finish: ${run.error}`);
  return { status: run.status, out: run.stdout + run.stderr };
}

// What `probe` (the source of a function of the helper module) gives for
// each value of KIV_ORACLE_SEED in `texts` (undefined: unset), the helper
// loaded afresh for each in one child; a refusal to load gives its message.
function perSeedText(texts, probe) {
  const { status, out } = runWithSeed(undefined, `
    const outcomes = [];
    for (const [i, text] of ${JSON.stringify(texts.map((text) => text ?? null))}.entries()) {
      if (text === null) delete process.env.KIV_ORACLE_SEED; else process.env.KIV_ORACLE_SEED = text;
      try {
        outcomes.push((${probe})(await import(${JSON.stringify(helper)} + '?text=' + i)));
      } catch (e) {
        outcomes.push(e.message);
      }
    }
    console.log(JSON.stringify(outcomes));`);
  assert.equal(status, 0, out);
  return JSON.parse(out);
}

// The pinned seed, the seed withSeed hands the body and ORACLE_SEED.
const drawn = `({ ORACLE_SEED, oracleSeed, withSeed }) =>
  withSeed(oracleSeed(7), (t, seed) => [oracleSeed(7), seed, ORACLE_SEED])()`;

test('KIV_ORACLE_SEED is drawn over a pinned seed and is the seed of unpinned tests', () => {
  const cases = [['5', 5], ['0', 0], ['007', 7], ['4294967295', 4294967295]];
  assert.deepEqual(perSeedText(cases.map(([text]) => text), drawn), cases.map(([, seed]) => [seed, seed, seed]));
  for (const [pinned, handed, fresh] of perSeedText([undefined, ''], drawn)) {
    assert.deepEqual([pinned, handed], [7, 7]);
    assert.ok(Number.isInteger(fresh) && fresh >= 0 && fresh < 2 ** 32, String(fresh));
  }
});

test('a text that is no plain seed is refused by name', () => {
  const texts = ['0x10', ' 7', '7 ', '7\n', '1e3', '+7', '-1', '7.0', 'seven', '4294967296', '99999999999999999999'];
  assert.deepEqual(perSeedText(texts, '() => "(taken)"'),
    texts.map((text) => `KIV_ORACLE_SEED must be a whole number from 0 to 4294967295, not "${text}"`));
});

// A seeded test failing by an assertion, by an error thrown after an await,
// and by a rejection of something that is not an Error: the child's report
// of each names the seed beside the failure itself.
test('every failure of a seeded test names its seed', () => {
  const bodies = {
    'planted assertion': `() => assert.equal(1, 2, 'planted assertion')`,
    'planted async failure': `async () => { await null; throw new Error('planted async failure'); }`,
    'planted rejection': `() => Promise.reject('planted rejection')`,
  };
  for (const [planted, body] of Object.entries(bodies)) {
    const { status, out } = runWithSeed('5', `import test from 'node:test';
      import assert from 'node:assert/strict';
      import { oracleSeed, withSeed } from ${JSON.stringify(helper)};
      test('seeded', withSeed(oracleSeed(7), ${body}));`);
    assert.equal(status, 1, out);
    assert.match(out, /^not ok 1 - seeded$/m, out);
    assert.ok(out.includes(planted), out);
    assert.ok(out.includes('KIV_ORACLE_SEED=5'), out);
  }
});
