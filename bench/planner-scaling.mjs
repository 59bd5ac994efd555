// plannerPlanJson on documents that are large in two directions at once,
// each at a size n and at 2n: the time of one call and the ratio, which
// stays near 2 when the cost grows with the documents (plus the plan it
// writes) and near 4 when it grows with their product.
//
//  - wide tool: one operation of a tool declaring n parameters, and n
//    inputs, in the reverse order of the declaration;
//  - many operations: n operations of one tool with ten parameters, and n
//    inputs the tool does not declare (a ~95 KB intent at n = 5,000);
//  - many questions: one tool declaring n required parameters that nothing
//    gives, so n different questions are asked.
//
//   node bench/planner-scaling.mjs [n]   (after a Release build in build/)
//   KIV_ADDON=/path/to/kiv_napi.node node bench/planner-scaling.mjs
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const kiv = createRequire(import.meta.url)(process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node'));
const n = Number(process.argv[2] ?? 20000);

const names = (count, prefix) => Array.from({ length: count }, (_, i) => `${prefix}${i}`);

const cases = {
  'wide tool': (size) => ({
    intent: { operations: ['t.wide'], inputs: Object.fromEntries(names(size, 'p').reverse().map((k) => [k, 1])) },
    catalog: [{ id: 't.wide', risk: 'R1', params: names(size, 'p').map((name) => ({ name })) }],
  }),
  'many operations': (size) => ({
    intent: { operations: Array(size).fill('t.op'), inputs: Object.fromEntries(names(size, 'k').map((k) => [k, 1])) },
    catalog: [{ id: 't.op', risk: 'R1', params: names(10, 'p').map((name) => ({ name })) }],
  }),
  'many questions': (size) => ({
    intent: { operations: ['t.ask'], inputs: {} },
    catalog: [{ id: 't.ask', risk: 'R1', params: names(size, 'p').map((name) => ({ name, required: true })) }],
  }),
};

function timePlan(make, size) {
  const { intent, catalog } = make(size);
  const intentJson = JSON.stringify(intent);
  const catalogJson = JSON.stringify(catalog);
  const t0 = performance.now();
  kiv.plannerPlanJson(intentJson, catalogJson);
  return { ms: performance.now() - t0, kb: (intentJson.length + catalogJson.length) / 1024 };
}

console.log(`plannerPlanJson at n = ${n} and ${2 * n}`);
for (const [name, make] of Object.entries(cases)) {
  const a = timePlan(make, n);
  const b = timePlan(make, 2 * n);
  console.log(`${name.padEnd(16)} n (${a.kb.toFixed(0)} KB): ${a.ms.toFixed(0)} ms   2n (${b.kb.toFixed(0)} KB): ` +
    `${b.ms.toFixed(0)} ms   ratio ${(b.ms / a.ms).toFixed(1)}`);
}
