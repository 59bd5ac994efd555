// Timing for the benchmarks: a function run `rounds` times, its median time
// in milliseconds and its last result.
import { performance } from 'node:perf_hooks';

export function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

export function timeRounds(rounds, fn) {
  const times = [];
  let result;
  for (let r = 0; r < rounds; r++) {
    const t0 = performance.now();
    result = fn();
    times.push(performance.now() - t0);
  }
  return { ms: median(times), result };
}
