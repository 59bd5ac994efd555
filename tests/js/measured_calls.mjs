// Run in a child process (argv[2]: a JSON list of [call, ...arguments]):
// makes each kernel call in turn and prints, as one JSON list, what each
// returned or threw, how long it took and how far it raised the process's
// resident memory at its peak. The peak is reset to the present size
// before each call where the system lets it be (/proc/self/clear_refs);
// where it does not, an earlier peak counts against the call, so the figure
// is never below the truth.
import fs from 'node:fs';
import { kiv } from './addon.mjs';

const calls = {
  importFile: (file) => kiv.importFile(file),
  importFileJson: (file) => kiv.importFileJson(file),
  memoryStoreList: (file) => kiv.memoryStoreList(kiv.memoryStoreCreate(file)),
  memoryStoreUpsert: (file) => kiv.memoryStoreUpsert(kiv.memoryStoreCreate(file),
    JSON.stringify({ scope: 's', key: 'k', value: 1 })),
  memoryStoreClearScope: (file) => kiv.memoryStoreClearScope(kiv.memoryStoreCreate(file), 's'),
  offlineListJson: (registry) => kiv.offlineListJson(registry),
  offlineReadJson: (registry, id, z, x, y) => kiv.offlineReadJson(registry, id, z, x, y),
  offlineValidateJson: (registry, id) => kiv.offlineValidateJson(registry, id),
  photoAddJson: (db, input) => kiv.photoAddJson(db, input),
};

const statusKiB = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm')
  .exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);

function resetPeak() {
  try {
    fs.writeFileSync('/proc/self/clear_refs', '5');
  } catch {
    // left as it is: the measure then errs on the high side
  }
}

const outcomes = JSON.parse(process.argv[2]).map(([call, ...args]) => {
  resetPeak();
  const before = statusKiB('VmRSS');
  const start = performance.now();
  let outcome;
  try {
    outcome = { call, result: calls[call](...args), message: null };
  } catch (e) {
    outcome = { call, result: null, message: e.message };
  }
  outcome.ms = performance.now() - start;
  outcome.growthBytes = Math.max(0, statusKiB('VmHWM') - before) * 1024;
  return outcome;
});
console.log(JSON.stringify(outcomes));
