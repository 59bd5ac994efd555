// Seeded random numbers for the oracle tests. KIV_ORACLE_SEED fixes the
// seed; otherwise a fresh one is drawn (tests print it on failure).
export const ORACLE_SEED = Number(process.env.KIV_ORACLE_SEED ?? Math.floor(Math.random() * 2 ** 32));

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
