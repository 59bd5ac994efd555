// Every exported function, called with hostile arguments: no arguments,
// each argument replaced by undefined, null, a number, a string, an object,
// an array and an external made by another addon. Each call throws a
// JavaScript Error or returns; none may crash the process.
//
// Each subsystem adds one row per function: [name, number of parameters].
import test from 'node:test';
import assert from 'node:assert/strict';
import { kiv, foreign } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';

// Functions that open the text "x" as a database or file path create it in
// the current folder: run them in a scratch folder, not in the checkout.
process.chdir(scratchDir());

const ROWS = [
  ['crsForward', 3],
  ['crsInverse', 3],
  ['gaussForward', 3],
  ['importFile', 1], ['importFileJson', 1],
  ['polygonArea', 1],
  ['douglasPeucker', 2],
  ['dbOpen', 1], ['dbQuery', 3], ['dbExec', 3], ['dbExecScript', 2], ['dbClose', 1], ['dbCount', 2],
  ['reportText', 2], ['reportDataJson', 2], ['reportTextFromData', 1],
  ['cubicGridJson', 1],
  ['cubicSectionJson', 1],
  ['profileJson', 4],
  ['qualityCheckJson', 2],
  ['trajectoryCreate', 0], ['trajectoryShouldSample', 2], ['trajectoryRecordSample', 2],
  ['trajectoryProcessPoint', 3], ['trajectoryStatistics', 1], ['trajectorySimplify', 2],
  ['trajectoryRecoveryList', 1], ['trajectoryRecover', 2],
  ['photoListJson', 2], ['photoListByPointJson', 2], ['photoMissingJson', 2], ['photoIndexCsv', 2],
  ['photoMarkWatermarked', 2], ['photoAddJson', 2],
  ['drawCreatePointJson', 4],
  ['drawListFeaturesJson', 2],
  ['offlineListJson', 1], ['offlineValidateJson', 2], ['offlineReadJson', 5], ['offlineDeleteJson', 2],
  ['privacySanitizeJson', 1],
  ['policyEvaluateJson', 2],
  ['policyEvaluatePlanJson', 2],
  ['menuTemplateJson', 1],
  ['solveFourParamJson', 1],
  ['geometryDistance', 4],
  ['geometryBearing', 4],
  ['geometryPolylineLength', 1],
  ['geometryBufferLine', 2],
  ['geometryPointInPolygon', 2],
  ['crsCalculateAccuracyJson', 1],
  ['crsWgsToGcj', 2],
  ['memoryStoreCreate', 1], ['memoryStoreList', 2], ['memoryStoreGet', 3], ['memoryStoreUpsert', 2],
  ['memoryStoreRecordSample', 5], ['memoryStoreSetEnabled', 4], ['memoryStoreRemove', 3],
  ['memoryStoreClearScope', 2], ['memoryStoreExportAll', 1],
  ['learningEngineCreate', 1], ['learningObserve', 2], ['learningListCandidates', 1], ['learningPromote', 2],
  ['learningReject', 2], ['learningRecall', 3],
  ['intentParseJson', 2],
  ['plannerPlanJson', 4],
  ['hashInputText', 1],
  ['distillationCreate', 2], ['distillationRecallPlan', 2], ['distillationMarkOnlineUsed', 1],
  ['distillationRecordOutcome', 2], ['distillationStats', 1],
  ['benchCrsForward', 4],
  ['benchDbQuery', 4],
  ['kernelInfo', 0],
];

const HOSTILE = () => [undefined, null, 1.5, NaN, -1, 'x', {}, [], [[1, 2]], foreign.makeExternal()];

test('every exported function has a row', () => {
  const names = Object.keys(kiv).filter((k) => typeof kiv[k] === 'function');
  assert.deepEqual(ROWS.map(([n]) => n).sort(), names.sort());
});

for (const [name, arity] of ROWS) {
  test(`hostile arguments: ${name}`, () => {
    const fn = kiv[name];
    const attempts = [[]];
    for (let i = 0; i < arity; i++) {
      for (const bad of HOSTILE()) {
        const args = Array.from({ length: arity }, () => 'x');
        args[i] = bad;
        attempts.push(args);
      }
    }
    for (const v of HOSTILE()) attempts.push(Array.from({ length: arity }, () => v));
    for (const args of attempts) {
      try {
        fn(...args);
      } catch (e) {
        assert.ok(e instanceof Error, `${name} threw a non-Error`);
        assert.equal(typeof e.message, 'string');
        assert.ok(e.message.length > 0);
      }
    }
  });
}
