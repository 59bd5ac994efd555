// Writers of the memory file reliability tests, run in a child process
// (argv: mode, path, …) or as a worker thread (workerData: {mode, path, ...}).
//  - "big": one upsert of a value of argv[4] bytes; prints the outcome as JSON.
//  - "loop": upserts keys k0, k1, … until killed (or 100,000 of them),
//    printing "ready" once the first is written.
//  - "worker": `count` upserts of keys `${prefix}${i}`; posts "done".
//  - "every": calls every function of the memory, learning and distillation
//    handles that reads the file, and prints [name, error message or null]
//    for each as JSON; with argv[4] "nobody" the process first gives up
//    root (user and group 65534).
import { isMainThread, parentPort, workerData } from 'node:worker_threads';
import { kiv } from './addon.mjs';
import { giveUpRoot } from './give_up_root.mjs';

const job = isMainThread
  ? { mode: process.argv[2], path: process.argv[3], size: Number(process.argv[4]), as: process.argv[4] }
  : workerData;
const h = kiv.memoryStoreCreate(job.path);
const put = (key, value) => kiv.memoryStoreUpsert(h, JSON.stringify({ scope: 's', key, value }));

function everyReadingCall() {
  const learning = kiv.learningEngineCreate(job.path);
  const distillation = kiv.distillationCreate(job.path);
  const step = { stepId: 'a', toolId: 'project.list', toolVersion: '1', args: { page: 2 } };
  const observed = JSON.stringify({ scope: 's', task: { taskId: 't', goal: 'g', steps: [step],
    results: [{ stepId: 'a', state: 'succeeded', verified: true }] } });
  const outcome = JSON.stringify({ goal: '查看项目列表', steps: [{ toolId: 'project.list', args: {} }], success: true });
  return {
    memoryStoreList: () => kiv.memoryStoreList(h),
    memoryStoreGet: () => kiv.memoryStoreGet(h, 's', 'a'),
    memoryStoreUpsert: () => put('new', 1),
    memoryStoreRecordSample: () => kiv.memoryStoreRecordSample(h, 's', 'a', true),
    memoryStoreSetEnabled: () => kiv.memoryStoreSetEnabled(h, 's', 'a', false),
    memoryStoreRemove: () => kiv.memoryStoreRemove(h, 's', 'a'),
    memoryStoreClearScope: () => kiv.memoryStoreClearScope(h, 's'),
    memoryStoreExportAll: () => kiv.memoryStoreExportAll(h),
    learningObserve: () => kiv.learningObserve(learning, observed),
    learningRecall: () => kiv.learningRecall(learning, 's'),
    distillationRecordOutcome: () => kiv.distillationRecordOutcome(distillation, outcome),
    distillationRecallPlan: () => kiv.distillationRecallPlan(distillation, '查看项目列表'),
    distillationStats: () => kiv.distillationStats(distillation),
  };
}

if (job.mode === 'big') {
  try {
    put('big', 'x'.repeat(job.size));
    console.log(JSON.stringify({ ok: true }));
  } catch (e) {
    console.log(JSON.stringify({ ok: false, message: e.message }));
  }
} else if (job.mode === 'loop') {
  put('k0', 0);
  process.stdout.write('ready\n');
  for (let i = 1; i < 100000; i++) put(`k${i}`, i);
} else if (job.mode === 'worker') {
  for (let i = 0; i < job.count; i++) put(`${job.prefix}${i}`, i);
  parentPort.postMessage('done');
} else if (job.mode === 'every') {
  if (job.as === 'nobody') giveUpRoot();
  const outcomes = Object.entries(everyReadingCall()).map(([name, call]) => {
    try {
      call();
      return [name, null];
    } catch (e) {
      return [name, e.message];
    }
  });
  console.log(JSON.stringify(outcomes));
}
