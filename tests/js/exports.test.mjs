// The export table and kernelInfo: names, orders and the binding property.
import test from 'node:test';
import assert from 'node:assert/strict';
import { kiv } from './addon.mjs';

// The complete table: registration order, and each name's place in kernelInfo().apis.
const TABLE = [
  ['crsForward', 1], ['crsInverse', 2], ['gaussForward', 3], ['importFile', 4], ['importFileJson', 78],
  ['polygonArea', 5], ['douglasPeucker', 6], ['dbOpen', 7], ['dbQuery', 8], ['dbExec', 9],
  ['dbExecScript', 10], ['dbClose', 11], ['dbCount', 71], ['reportText', 72], ['reportDataJson', 73],
  ['reportTextFromData', 74], ['cubicGridJson', 12], ['cubicSectionJson', 13], ['profileJson', 14],
  ['qualityCheckJson', 15], ['trajectoryCreate', 16], ['trajectoryShouldSample', 17],
  ['trajectoryRecordSample', 18], ['trajectoryProcessPoint', 19], ['trajectoryStatistics', 20],
  ['trajectorySimplify', 21], ['trajectoryRecoveryList', 22], ['trajectoryRecover', 23],
  ['photoListJson', 24], ['photoListByPointJson', 25], ['photoMissingJson', 26], ['photoIndexCsv', 27],
  ['photoMarkWatermarked', 28], ['photoAddJson', 29], ['drawCreatePointJson', 30],
  ['drawListFeaturesJson', 31], ['offlineListJson', 67], ['offlineValidateJson', 68],
  ['offlineReadJson', 69], ['offlineDeleteJson', 70], ['privacySanitizeJson', 32],
  ['policyEvaluateJson', 33], ['policyEvaluatePlanJson', 34], ['menuTemplateJson', 35],
  ['solveFourParamJson', 36], ['geometryDistance', 37], ['geometryBearing', 38],
  ['geometryPolylineLength', 39], ['geometryBufferLine', 40], ['geometryPointInPolygon', 41],
  ['crsCalculateAccuracyJson', 42], ['crsWgsToGcj', 43], ['memoryStoreCreate', 44],
  ['memoryStoreList', 45], ['memoryStoreGet', 46], ['memoryStoreUpsert', 47],
  ['memoryStoreRecordSample', 48], ['memoryStoreSetEnabled', 49], ['memoryStoreRemove', 50],
  ['memoryStoreClearScope', 51], ['memoryStoreExportAll', 52], ['learningEngineCreate', 53],
  ['learningObserve', 54], ['learningListCandidates', 55], ['learningPromote', 56],
  ['learningReject', 57], ['learningRecall', 58], ['intentParseJson', 59], ['plannerPlanJson', 60],
  ['hashInputText', 61], ['distillationCreate', 62], ['distillationRecallPlan', 63],
  ['distillationMarkOnlineUsed', 64], ['distillationRecordOutcome', 65], ['distillationStats', 66],
  ['benchCrsForward', 75], ['benchDbQuery', 76], ['kernelInfo', 77],
];

test('the complete table is consistent', () => {
  assert.equal(TABLE.length, 78);
  assert.deepEqual([...TABLE.map(([, a]) => a)].sort((x, y) => x - y), Array.from({ length: 78 }, (_, i) => i + 1));
});

test('exports are the functions present, in registration order, then binding', () => {
  const keys = Object.keys(kiv);
  assert.equal(keys.at(-1), 'binding');
  assert.equal(kiv.binding, 'dynamic');
  const functions = keys.slice(0, -1);
  for (const k of functions) assert.equal(typeof kiv[k], 'function', k);
  const expected = TABLE.map(([n]) => n).filter((n) => functions.includes(n));
  assert.deepEqual(functions, expected, 'registration order');
  assert.ok(functions.includes('kernelInfo'));
});

test('kernelInfo().apis lists exactly the exported functions, in the api order', () => {
  const info = kiv.kernelInfo();
  const functions = Object.keys(kiv).filter((k) => typeof kiv[k] === 'function');
  assert.deepEqual([...info.apis].sort(), [...functions].sort());
  const expected = [...TABLE].sort((a, b) => a[1] - b[1]).map(([n]) => n).filter((n) => functions.includes(n));
  assert.deepEqual(info.apis, expected, 'api order');
});

test('kernelInfo: keys, values, a fresh object each call, extra arguments ignored', () => {
  const a = kiv.kernelInfo();
  const b = kiv.kernelInfo(1, 'x', {});
  assert.deepEqual(Object.keys(a), ['addon', 'addonVersion', 'napiVersion', 'cpp', 'kernel', 'apis']);
  assert.equal(a.addon, 'kiv_napi');
  assert.equal(a.addonVersion, '0.2.0');
  assert.equal(a.napiVersion, 8);
  assert.match(a.kernel, /^kiv_kernel\(.+\)$/);
  assert.notEqual(a, b);
  assert.notEqual(a.apis, b.apis);
  assert.deepEqual(a, b);
});
