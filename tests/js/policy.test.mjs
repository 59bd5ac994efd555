// The policy gate through its two functions: every combination of circuit,
// risk, approval, budget, auto-approved levels and approvals against a model
// of the rules written here from their description, plans judged step by
// step, and the functions' refusals.
import test from 'node:test';
import assert from 'node:assert/strict';
import { kiv } from './addon.mjs';

const REASONS = {
  circuit_open: '熔断已开启，暂停自动执行，请人工处理',
  r4_approved: 'R4 已获得本次明确批准',
  r4_needs_confirmation: 'R4 高风险操作需要逐次确认',
  r3_approved: 'R3 已获得批准',
  r3_needs_confirmation: 'R3 对外可见写需要用户确认',
  budget_exhausted: '本任务预算已用尽，禁止继续调用外部成本接口',
  r2_in_budget: 'R2 在预算内且已授权',
  r2_needs_confirmation: 'R2 涉及外部成本或敏感读取，需要确认',
  step_needs_confirmation: '该步骤被标记为需确认',
};

// The rules in their order; an R2 step marked "required" is auto-approved
// only when its own id is approved. The circuit fails closed: a
// "circuitOpen" that is present and anything but false opens it.
function model(step, ctx) {
  const answer = (decision, code, reason = REASONS[code]) => ({ decision, code, reason });
  const stepApproved = ctx.approvedStepIds.includes(step.stepId);
  const needsOwnApproval = step.approval === 'required' && !stepApproved;
  if ('circuitOpen' in ctx && ctx.circuitOpen !== false) return answer('deny', 'circuit_open');
  switch (step.risk) {
    case 'R4':
      return stepApproved ? answer('allow', 'r4_approved') : answer('require_approval', 'r4_needs_confirmation');
    case 'R3':
      return stepApproved || ctx.approvedTaskIds.includes(step.stepId)
        ? answer('allow', 'r3_approved') : answer('require_approval', 'r3_needs_confirmation');
    case 'R2':
      if (!(ctx.budgetRemaining > 0)) return answer('deny', 'budget_exhausted');
      if (!ctx.autoApproveRisk.includes('R2')) return answer('require_approval', 'r2_needs_confirmation');
      return needsOwnApproval ? answer('require_approval', 'step_needs_confirmation') : answer('allow', 'r2_in_budget');
    default:
      if (needsOwnApproval) return answer('require_approval', 'step_needs_confirmation');
      return ctx.autoApproveRisk.includes(step.risk)
        ? answer('allow', 'auto', `${step.risk} 可自动执行`)
        : answer('require_approval', 'risk_not_auto', `${step.risk} 不在自动批准范围内`);
  }
}

const RISKS = ['R0', 'R1', 'R2', 'R3', 'R4', '', 'r2', 'R9'];
const APPROVALS = ['required', 'auto', ''];
const LEVELS = ['R0', 'R1', 'R2', 'R9'];

test('every combination agrees with the model, one step at a time and as a plan', () => {
  const steps = RISKS.flatMap((risk) => APPROVALS.map((approval) => ({
    stepId: `step-${risk}-${approval}`, toolId: 't', risk, approval, retryPolicy: { maxAttempts: 2, delayMs: 300 },
  })));
  const ids = steps.map((s) => s.stepId);
  let judged = 0;
  // undefined leaves the member out of the context text.
  const CIRCUITS = [undefined, false, true, 1, 'false', null];
  for (const circuitOpen of CIRCUITS) {
    for (const budgetRemaining of [-1, 0, 0.5, 10]) {
      for (let mask = 0; mask < 16; mask++) {
        const autoApproveRisk = LEVELS.filter((_, i) => mask & (1 << i));
        for (const stepListed of [false, true]) {
          for (const taskListed of [false, true]) {
            const ctx = {
              circuitOpen, budgetRemaining, autoApproveRisk,
              approvedStepIds: stepListed ? ids : ['elsewhere'],
              approvedTaskIds: taskListed ? ids : [],
            };
            const contextJson = JSON.stringify(ctx);
            const expected = steps.map((s) => model(s, JSON.parse(contextJson)));
            for (let i = 0; i < steps.length; i++) {
              const got = JSON.parse(kiv.policyEvaluateJson(JSON.stringify(steps[i]), contextJson));
              assert.deepEqual(got, expected[i], `${JSON.stringify(steps[i])} under ${contextJson}`);
              judged++;
            }
            const plan = JSON.parse(kiv.policyEvaluatePlanJson(JSON.stringify(steps), contextJson));
            assert.deepEqual(plan, {
              autoRunnable: expected.every((d) => d.decision === 'allow'),
              decisions: expected.map((decision, i) => ({ stepId: ids[i], decision })),
              mustApprove: ids.filter((_, i) => expected[i].decision === 'require_approval'),
            });
          }
        }
      }
    }
  }
  assert.equal(judged, CIRCUITS.length * 8 * 3 * 4 * 16 * 2 * 2);
});

test('a catalog or context typo fails closed, from the planner through both gate functions', () => {
  const intent = JSON.stringify({ operations: ['offline.delete', 'photo.list'], inputs: {} });
  const catalog = JSON.stringify([
    { id: 'offline.delete', risk: 4, requiresApproval: 'true' },
    { id: 'photo.list', requiresApproval: 1 },
  ]);
  const { steps } = JSON.parse(kiv.plannerPlanJson(intent, catalog));
  assert.deepEqual(steps.map((s) => [s.stepId, s.risk, s.approval, s.optional, s.onFailure, s.description]), [
    ['step-1-offline.delete', 'R4', 'required', false, ['ask_user', 'manual_handle'], '（R4）'],
    ['step-2-photo.list', 'R4', 'required', false, ['ask_user', 'manual_handle'], '（R4）'],
  ]);
  const needsConfirmation = { decision: 'require_approval', code: 'r4_needs_confirmation', reason: REASONS.r4_needs_confirmation };
  for (const step of steps) assert.deepEqual(JSON.parse(kiv.policyEvaluateJson(JSON.stringify(step), '{}')), needsConfirmation);
  assert.deepEqual(JSON.parse(kiv.policyEvaluatePlanJson(JSON.stringify(steps), '{}')), {
    autoRunnable: false,
    decisions: steps.map((s) => ({ stepId: s.stepId, decision: needsConfirmation })),
    mustApprove: steps.map((s) => s.stepId),
  });

  // A harmless step under a circuit flag of the wrong kind is denied, alone and in a plan.
  const harmless = JSON.stringify({ stepId: 'a', risk: 'R0', approval: 'auto' });
  const denied = { decision: 'deny', code: 'circuit_open', reason: REASONS.circuit_open };
  for (const contextJson of ['{"circuitOpen":1}', '{"circuitOpen":"true"}', '{"circuitOpen":null}']) {
    assert.deepEqual(JSON.parse(kiv.policyEvaluateJson(harmless, contextJson)), denied, contextJson);
    assert.deepEqual(JSON.parse(kiv.policyEvaluatePlanJson(`[${harmless}]`, contextJson)),
      { autoRunnable: false, decisions: [{ stepId: 'a', decision: denied }], mustApprove: [] }, contextJson);
  }
  assert.equal(JSON.parse(kiv.policyEvaluatePlanJson(`[${harmless}]`, '{"circuitOpen":false}')).autoRunnable, true);
});

test('plans: texts of the empty plan and of a default step, allowed and denied steps', () => {
  assert.equal(kiv.policyEvaluatePlanJson('[]', '{}'), '{"autoRunnable":true,"decisions":[],"mustApprove":[]}');
  assert.equal(kiv.policyEvaluatePlanJson('[1]', '{}'),
    '{"autoRunnable":false,"decisions":[{"stepId":"","decision":{"decision":"require_approval","code":"risk_not_auto",' +
    '"reason":" 不在自动批准范围内"}}],"mustApprove":[""]}');
  const allowedAndDenied = JSON.parse(kiv.policyEvaluatePlanJson(
    '[{"stepId":"a","risk":"R1"},{"stepId":"b","risk":"R2"}]', '{}'));
  assert.equal(allowedAndDenied.autoRunnable, false);
  assert.deepEqual(allowedAndDenied.mustApprove, []);
  assert.equal(kiv.policyEvaluateJson('{"risk":"R1","approval":"auto"}', '{}'),
    '{"decision":"allow","code":"auto","reason":"R1 可自动执行"}');
});

test('refusals: usage texts, argument types, and which document is read first', () => {
  const cases = [
    [() => kiv.policyEvaluateJson('{}'), 'policyEvaluateJson(stepJson, contextJson) 需要 2 个参数'],
    [() => kiv.policyEvaluatePlanJson(), 'policyEvaluatePlanJson(stepsJson, contextJson) 需要 2 个参数'],
    [() => kiv.policyEvaluateJson(null, '{}'), 'stepJson 必须是字符串'],
    [() => kiv.policyEvaluateJson('{}', {}), 'contextJson 必须是字符串'],
    [() => kiv.policyEvaluatePlanJson(1, '{}'), 'stepsJson 必须是字符串'],
    [() => kiv.policyEvaluateJson('{"risk":1}', 5), '值不是字符串类型'],
    [() => kiv.policyEvaluateJson('', '{}'), '缺少 JSON 值'],
    [() => kiv.policyEvaluateJson('{"timeoutMs":"15"}', '{}'), '值不是数字类型'],
    [() => kiv.policyEvaluateJson('{}', '{"autoApproveRisk":"R2"}'), '值不是数组类型'],
    [() => kiv.policyEvaluatePlanJson('{}', '{"budgetRemaining":"x"}'), '值不是数字类型'],
    [() => kiv.policyEvaluatePlanJson('{}', '{}'), '值不是数组类型'],
    [() => kiv.policyEvaluatePlanJson('[{}, {"dependsOn":[1]}]', '{}'), '值不是字符串类型'],
  ];
  for (const [call, message] of cases) assert.throws(call, { message }, message);
});
