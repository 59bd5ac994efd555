// Seeds and random numbers for the randomised tests, and the wrapper that
// makes every failure of such a test name its seed, so that a CI log can be
// replayed with KIV_ORACLE_SEED=<seed>.
//
// KIV_ORACLE_SEED, when set, is the seed of every randomised test in the
// run. Without it the oracle tests draw a fresh seed per run (ORACLE_SEED),
// and the tests that pin a seed of their own keep it (oracleSeed(pinned)).
// The seed is a whole number below 2^32: every generator here works on
// 32-bit state, and the C++ tests read the variable the same way.
const MAX_SEED = 2 ** 32 - 1;

// The seed in KIV_ORACLE_SEED, or undefined when it is unset or empty. A
// value that is not a seed is refused rather than read as some other seed,
// which would replay a different run than the one asked for.
function seedFromEnvironment() {
  const text = process.env.KIV_ORACLE_SEED;
  if (text === undefined || text === '') return undefined;
  const seed = /^[0-9]+$/.test(text) ? Number(text) : NaN;
  if (!(seed <= MAX_SEED)) throw new Error(`KIV_ORACLE_SEED must be a whole number from 0 to ${MAX_SEED}, not "${text}"`);
  return seed;
}

const chosenSeed = seedFromEnvironment();

export const ORACLE_SEED = chosenSeed ?? Math.floor(Math.random() * (MAX_SEED + 1));

// The seed of a test that pins its own: KIV_ORACLE_SEED when set, so that
// the test can be run over many seeds, else the pinned one.
export const oracleSeed = (pinned) => chosenSeed ?? pinned;

// `error` with the setting that replays it added to its message (and to its
// stack, which node's test reporter prints and which an assertion error has
// already formatted). Something thrown that is not an Error becomes one,
// holding it as cause.
function namingSeed(error, seed) {
  const note = `KIV_ORACLE_SEED=${seed}`;
  if (!(error instanceof Error)) return new Error(`${String(error)} (${note})`, { cause: error });
  if (error.message.includes(note)) return error;
  // Read first: V8 formats a stack on first reading, with the message of then.
  const { message, stack } = error;
  error.message = `${message} (${note})`;
  if (typeof stack === 'string') {
    // A function as replacement, so that "$" in a message is taken as it is.
    error.stack = message !== '' && stack.includes(message)
      ? stack.replace(message, () => error.message) : `${note}\n${stack}`;
  }
  return error;
}

// A test body, sync or async, whose every failure names `seed`: assertion
// errors and errors thrown anywhere else in the body alike. The body is
// called with the test context and the seed.
export function withSeed(seed, body) {
  const rethrow = (error) => { throw namingSeed(error, seed); };
  return (t) => {
    let result;
    try {
      result = body(t, seed);
    } catch (error) {
      rethrow(error);
    }
    return typeof result?.then === 'function' ? result.then(undefined, rethrow) : result;
  };
}

// mulberry32: small, seedable, good enough to spread bit patterns. Each call
// of the returned function gives an unsigned 32-bit integer.
export function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (t ^ (t >>> 14)) >>> 0;
  };
}

// `length` bytes drawn from `next` (a mulberry32), four to a draw.
export function randomBytes(length, next) {
  const words = new Uint32Array(Math.ceil(length / 4));
  for (let i = 0; i < words.length; i++) words[i] = next();
  return Buffer.from(words.buffer, 0, length);
}
