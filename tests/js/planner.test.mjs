// plannerPlanJson: from a parsed sentence to plan steps over a host catalog,
// memories and options; the optional arguments and the errors.
import test from 'node:test';
import assert from 'node:assert/strict';
import { kiv } from './addon.mjs';

const CATALOG = JSON.stringify([
  { id: 'project.create', version: '2', title: '新建项目', risk: 'R1', requiresApproval: true, timeoutMs: 3000, maxRetries: 1,
    params: [{ name: 'name', type: 'string', required: true }, { name: 'crs' }] },
  { id: 'quality.check', title: '质量检查', risk: 'R0', params: [{ name: 'projectId', required: true }] },
  { id: 'report.generate', title: '生成报告', risk: 'R2', params: [{ name: 'projectId', required: true }, { name: 'format' }] },
]);
const MEMORY = JSON.stringify([
  { scope: 'site', key: 'report.generate.format', record: { value: 'md', userConfirmed: true } },
  { scope: 'site', key: 'project.create.crs', record: { value: 'CGCS2000', successCount: 9, failureCount: 1 } },
]);
const plan = (sentence, context, memory, options) =>
  JSON.parse(kiv.plannerPlanJson(kiv.intentParseJson(sentence, JSON.stringify(context ?? {})), CATALOG, memory, options));

test('sentences become plans', () => {
  const cases = [
    ['新建项目 城南二期', undefined, MEMORY, '{"scope":"site","taskId":"T"}', {
      ok: true, missingTools: [], questions: [],
      steps: [{ stepId: 'step-1-project.create', toolId: 'project.create', toolVersion: '2', args: { name: '城南二期', crs: 'CGCS2000' },
        dependsOn: [], risk: 'R1', approval: 'required', timeoutMs: 3000, retryPolicy: { maxAttempts: 2, delayMs: 300 },
        idempotencyKey: 'T:project.create:0', onFailure: ['retry_once', 'retry_after_delay', 'skip_optional', 'ask_user'],
        optional: false, description: '新建项目（R1） · 记忆补全: crs' }],
    }],
    ['质量检查然后生成报告', { currentProjectId: 'p1' }, MEMORY, '{"scope":"site"}', {
      ok: true, missingTools: [], questions: [],
      steps: [
        { stepId: 'step-1-quality.check', args: { projectId: 'p1' }, dependsOn: [], optional: true, approval: 'auto', description: '质量检查（R0）' },
        { stepId: 'step-2-report.generate', args: { projectId: 'p1', format: 'md' }, dependsOn: ['step-1-quality.check'],
          idempotencyKey: 'task:report.generate:1', description: '生成报告（R2） · 记忆补全: format' },
      ],
    }],
    ['质量检查然后生成报告', undefined, MEMORY, undefined, {
      ok: true, missingTools: [],
      questions: ['请先选择一个项目，或告诉我项目名称', '参数缺失：质量检查 需要 projectId', '参数缺失：生成报告 需要 projectId'],
    }],
    ['导出备份并切换卫星底图', undefined, undefined, undefined, {
      ok: false, missingTools: ['backup.create', 'map.switchBasemap'], steps: [], questions: [],
    }],
  ];
  for (const [sentence, context, memory, options, want] of cases) {
    const got = plan(sentence, context, memory, options);
    assert.deepEqual(Object.keys(got), ['ok', 'missingTools', 'steps', 'questions']);
    for (const [key, value] of Object.entries(want)) {
      if (key !== 'steps') {
        assert.deepEqual(got[key], value, `${sentence}: ${key}`);
        continue;
      }
      assert.equal(got.steps.length, value.length, sentence);
      value.forEach((step, i) => {
        for (const [k, v] of Object.entries(step)) assert.deepEqual(got.steps[i][k], v, `${sentence}: steps[${i}].${k}`);
      });
    }
  }
});

test('optional arguments and errors', () => {
  const intent = JSON.stringify({ operations: ['project.create'], inputs: {} });
  const plain = kiv.plannerPlanJson(intent, CATALOG);
  for (const absent of [undefined, null, 5, '', 'null', {}, []]) {
    assert.equal(kiv.plannerPlanJson(intent, CATALOG, absent, absent), plain, String(absent));
  }
  assert.equal(kiv.plannerPlanJson(intent, CATALOG, '[]', '[1]'), plain);
  const nothing = JSON.parse(kiv.plannerPlanJson(JSON.stringify({ operations: ['a', 'b'] }), ''));
  assert.deepEqual(nothing, { ok: false, missingTools: ['a', 'b'], steps: [], questions: [] });
  assert.throws(() => kiv.plannerPlanJson(intent, 'null'), { message: '值不是数组类型' });
  assert.throws(() => kiv.plannerPlanJson(intent, '{}'), { message: '值不是数组类型' });
  assert.throws(() => kiv.plannerPlanJson(intent, CATALOG, '{}'), { message: '值不是数组类型' });
  assert.throws(() => kiv.plannerPlanJson(intent, CATALOG, '[{"scope":"s","key":1,"record":{}}]'), { message: '值不是字符串类型' });
  assert.throws(() => kiv.plannerPlanJson(intent, CATALOG, '[', '{}'), (e) => e instanceof Error && !/memoryJson/.test(e.message));
  assert.throws(() => kiv.plannerPlanJson(intent, CATALOG, '[]', '{'), (e) => e instanceof Error && !/optionsJson/.test(e.message));
  assert.throws(() => kiv.plannerPlanJson(intent), { message: 'plannerPlanJson(intentJson, catalogJson, memoryJson?, optionsJson?) 需要至少 2 个参数' });
  assert.throws(() => kiv.plannerPlanJson(1, CATALOG), { message: 'intentJson 必须是字符串' });
  assert.throws(() => kiv.plannerPlanJson(intent, 1), { message: 'catalogJson 必须是字符串' });
  // Any parsed intent is accepted; extra arguments are ignored.
  assert.deepEqual(JSON.parse(kiv.plannerPlanJson('7', CATALOG, '[]', '{}', 'extra')), { ok: true, missingTools: [], steps: [], questions: [] });
});
