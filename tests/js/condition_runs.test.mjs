// scripts/condition_runs.sh puts the suite where it says it does. The script
// runs from a scratch tree holding a copy of it and stand-ins for what it
// runs: scripts/test.sh and the GoogleTest programs (under KIV_BUILD_DIR),
// each writing to its log what it meets, and, where the script pins runs to
// cores, a taskset first on PATH that records how it was called, so that
// the pinning is checked on any number of cores. Where the machine has three
// cores or more, the real taskset is held to the kernel's own account too.
// For the clone the script makes, the scratch tree is a git repository with
// a stand-in package.json whose npm test is the stand-in suite.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { executableScratchDir, scratchDir, writeProgram } from './db_scratch.mjs';

const script = fileURLToPath(new URL('../../scripts/condition_runs.sh', import.meta.url));

// Whether descriptor 0 is open, in the words the stand-ins log it: copying
// it to descriptor 3 fails where it is closed. (The script bash opens does
// not stay on a closed descriptor 0, bash moves it off; <&0 alone would not
// tell, bash takes it for no redirection at all.)
const stdinState = `if { : 3<&0; } 2> /dev/null; then echo "stdin: open"; else echo "stdin: closed"; fi`;

// A suite that logs the cores taskset pinned it to (by the stand-in's word)
// and whether it has a standard input.
const reportingSuite = `#!/usr/bin/env bash
echo "pinned: \${KIV_PINNED_TO:-no}"
${stdinState}
`;

// A GoogleTest program that logs whether it has a standard input and how
// many entries its current folder holds.
const reportingProgram = `#!/usr/bin/env bash
${stdinState}
echo "folder entries: $(ls -A | wc -l)"
`;

// taskset as it answers on the cores it is given, which need not exist
// here: it appends its arguments to $KIV_TASKSET_CALLS, answers the
// script's probe of the granted cores (their list from /proc/self/status,
// their number from nproc) for those cores, and runs anything else with
// KIV_PINNED_TO naming them. It knows the probe's two commands by name:
// should the script ask for the cores otherwise, this stand-in must learn
// the new question.
const standInTaskset = `#!/usr/bin/env bash
echo "$*" >> "$KIV_TASKSET_CALLS"
[ "$1" = -c ] || { echo "taskset stand-in: only -c CORES COMMAND..." >&2; exit 2; }
cores=$2
shift 2
IFS=, read -ra listed <<< "$cores"
case $1 in
  grep) printf 'Cpus_allowed_list:\\t%s\\n' "$cores" ;;
  nproc) echo "\${#listed[@]}" ;;
  *) KIV_PINNED_TO=$cores exec "$@" ;;
esac
`;

// Runs the script's CONDITIONS from TREE, a fresh scratch folder where
// programs may run, whose test.sh is SUITE and whose build folder
// (KIV_BUILD_DIR) holds the reporting programs, with ENV added; PREPARE, if
// given, is called with TREE just before the run. Answers each run's label
// with its log's lines. The script runs in a session of
// its own, whose every process left over (a busy loop a faulty script
// failed to stop) is killed afterwards.
function runConditions(tree, conditions, suite, env = {}, prepare = () => {}) {
  fs.mkdirSync(path.join(tree, 'scripts'));
  fs.copyFileSync(script, path.join(tree, 'scripts', 'condition_runs.sh'));
  writeProgram(path.join(tree, 'scripts', 'test.sh'), suite);
  for (const program of ['kiv_tests', 'frame_tests']) {
    writeProgram(path.join(tree, 'stand-in-build', 'tests', program), reportingProgram);
  }
  prepare(tree);
  const logs = path.join(tree, 'logs');
  const run = spawnSync('setsid', ['-w', 'bash', path.join(tree, 'scripts', 'condition_runs.sh'), ...conditions], {
    encoding: 'utf8',
    timeout: 60000,
    env: { ...process.env, KIV_BUILD_DIR: 'stand-in-build', CONDITION_RUNS_LOGS: logs, ...env },
  });
  try {
    process.kill(-run.pid, 'SIGKILL');
  } catch {
    // Nothing was left over.
  }
  assert.equal(run.error, undefined, `the runs did not finish: ${run.error}`);
  assert.equal(run.status, 0, run.stdout + run.stderr);
  const lines = (log) => fs.readFileSync(path.join(logs, log), 'utf8').split('\n').filter(Boolean);
  return Object.fromEntries(fs.readdirSync(logs).sort().map((log) => [path.basename(log, '.log'), lines(log)]));
}

// Cores that need not exist (the stand-in taskset pins nothing), other than
// the script's default 0,1, so that a script ignoring CONDITION_RUNS_CORES
// is seen.
test('loaded runs and their busy loops are all started through taskset on the cores given', (t) => {
  const { dir: tree, skip } = executableScratchDir();
  if (skip) return t.skip(skip);
  const given = '1,3';
  const bin = path.join(tree, 'bin');
  writeProgram(path.join(bin, 'taskset'), standInTaskset);
  const calls = path.join(bin, 'calls');
  const logs = runConditions(tree, ['loaded'], reportingSuite, {
    PATH: `${bin}:${process.env.PATH}`,
    KIV_TASKSET_CALLS: calls,
    CONDITION_RUNS_CORES: given,
    CONDITION_RUNS_LOADED: '3',
  });
  const expected = [1, 2, 3].map((run) => `loaded-${run}-cores-${given}`);
  assert.deepEqual(Object.keys(logs), expected);
  for (const label of expected) assert.deepEqual(logs[label], [`pinned: ${given}`, 'stdin: open'], label);
  const made = fs.readFileSync(calls, 'utf8').split('\n').filter(Boolean);
  for (const call of made) assert.ok(call.startsWith(`-c ${given} `), `taskset called for other cores: ${call}`);
  const count = (command) => made.filter((call) => call === `-c ${given} ${command}`).length;
  assert.equal(count('bash scripts/test.sh'), 3, made.join('\n'));
  assert.equal(count('bash -c while :; do :; done'), 2, made.join('\n'));
});

// (The loaded runs above, handed /dev/null, log it open: the stand-ins tell
// the two apart.)
test('stdin-closed runs the suite and both GoogleTest programs with standard input closed', (t) => {
  const { dir: tree, skip } = executableScratchDir();
  if (skip) return t.skip(skip);
  const logs = runConditions(tree, ['stdin-closed'], reportingSuite);
  assert.deepEqual(logs, {
    'stdin-closed': ['pinned: no', 'stdin: closed'],
    'stdin-closed-frame_tests': ['stdin: closed', 'folder entries: 0'],
    'stdin-closed-kiv_tests': ['stdin: closed', 'folder entries: 0'],
  });
});

// The real taskset, held to the kernel's own account (/proc/PID/status) of
// the cores a run may use, and those of a child and of a grandchild started
// in a session of its own.
const coresReportingSuite = `#!/usr/bin/env bash
cores() { grep -E '^Cpus_allowed_list:' "/proc/$1/status" | cut -f2; }
export -f cores
echo "suite: $(cores $$)"
bash -c 'echo "child: $(cores $$)"'
setsid bash -c 'echo "grandchild: $(cores $$)"' &
wait
`;

// The cores this process may run on, as the kernel lists them ("0-3,6").
function allowedCores() {
  const line = fs.readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith('Cpus_allowed_list:'));
  return line?.split('\t')[1] ?? '';
}

// The cores of a list such as "0-3,6", one by one.
const coresOf = (list) => list.split(',').filter(Boolean).flatMap((range) => {
  const [first, last = first] = range.split('-').map(Number);
  return Array.from({ length: last - first + 1 }, (_, i) => first + i);
});

test('loaded runs and all they start stay on the cores they are given', (t) => {
  if (!fs.existsSync('/proc/self/status')) return t.skip('no /proc here to tell the cores a process runs on');
  const mine = coresOf(allowedCores());
  if (mine.length < 3) return t.skip(`${mine.length} cores to run on: a run on two of them cannot be told from one on all`);
  const given = mine.slice(0, 2);
  const pin = spawnSync('taskset', ['-c', given.join(','), 'true'], { encoding: 'utf8' });
  if (pin.status !== 0) return t.skip(`taskset cannot pin a process to cores ${given} here: ${pin.error ?? pin.stderr}`);
  const { dir: tree, skip } = executableScratchDir();
  if (skip) return t.skip(skip);
  const logs = runConditions(tree, ['loaded'], coresReportingSuite, {
    CONDITION_RUNS_CORES: given.join(','),
    CONDITION_RUNS_LOADED: '2',
  });
  assert.equal(Object.keys(logs).length, 2, Object.keys(logs).join(', '));
  for (const [label, lines] of Object.entries(logs)) {
    const seen = [...lines].sort();
    assert.deepEqual(seen.map((line) => line.split(': ')[0]), ['child', 'grandchild', 'suite'], label);
    for (const line of seen) assert.deepEqual(coresOf(line.split(': ')[1]), given, `${label}: ${line}`);
  }
});

// A suite that logs how and where it runs: the npm script that started it
// (none when not started by npm), its folder (physical, as git names it),
// the top of the git work tree there, that tree's origin, and the mark of
// the node_modules it was given.
const whereSuite = `#!/usr/bin/env bash
echo "via: \${npm_lifecycle_event:-no npm script}"
echo "folder: $(pwd -P)"
echo "top: $(git rev-parse --show-toplevel)"
echo "origin: $(git config --get remote.origin.url)"
echo "packages: $(cat node_modules/mark)"
`;

// The scratch tree as a git repository of one commit, its npm test the
// stand-in suite. node_modules is left out of the commit, as the real tree's
// .gitignore leaves it out, so that the suite finds it only if copied in.
// git reads no configuration of this user's or this machine's.
function commitStandInPackage(tree) {
  fs.writeFileSync(path.join(tree, 'package.json'), JSON.stringify({ private: true, scripts: { test: 'bash scripts/test.sh' } }));
  fs.writeFileSync(path.join(tree, '.gitignore'), '/node_modules\n');
  fs.mkdirSync(path.join(tree, 'node_modules'));
  fs.writeFileSync(path.join(tree, 'node_modules', 'mark'), 'copied');
  const env = { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' };
  for (const args of [['init', '-q'], ['add', '-A'], ['-c', 'user.name=kiv', '-c', 'user.email=kiv@localhost', 'commit', '-q', '-m', 'stand-in']]) {
    const run = spawnSync('git', args, { cwd: tree, encoding: 'utf8', env });
    assert.equal(run.status, 0, `git ${args.join(' ')}: ${run.error ?? run.stderr}`);
  }
}

test('odd-clone runs npm test in a git clone of the tree under a folder named with a blank and 中文, given its node_modules', (t) => {
  for (const program of ['git', 'npm']) {
    const probe = spawnSync(program, ['--version'], { encoding: 'utf8' });
    if (probe.status !== 0) return t.skip(`${program} does not run here: ${probe.error ?? probe.stderr}`);
  }
  const scratch = scratchDir();
  const [tree, tmp] = ['tree', 'tmp'].map((name) => path.join(scratch, name));
  fs.mkdirSync(tree);
  fs.mkdirSync(tmp);
  // npm's check for a newer npm is turned off, so that the run asks nothing
  // of the network, and its cache (where it writes its logs) lies in the
  // scratch folder, so that nothing is left in HOME.
  // npm_lifecycle_event is dropped, so that only an npm the script starts
  // sets it (under npm test, npm sets it for everything below).
  const env = {
    TMPDIR: tmp, npm_config_update_notifier: 'false', npm_config_cache: path.join(scratch, 'npm-cache'),
    npm_lifecycle_event: undefined,
  };
  const logs = runConditions(tree, ['odd-clone'], whereSuite, env, commitStandInPackage);
  assert.deepEqual(Object.keys(logs), ['odd-clone']);
  // npm adds lines of its own.
  const seen = Object.fromEntries(logs['odd-clone'].map((line) => line.match(/^(via|folder|top|origin|packages): (.*)$/))
    .filter(Boolean).map(([, key, value]) => [key, value]));
  assert.equal(seen.via, 'test', 'the suite is not started as npm test');
  // The blank and 中文 are the script's, below TMPDIR (which may hold its own).
  const below = path.relative(fs.realpathSync(tmp), seen.folder ?? '');
  assert.ok(below !== '' && !below.startsWith('..') && !path.isAbsolute(below), `the clone is not under TMPDIR: ${seen.folder}`);
  assert.ok(below.includes(' ') && below.includes('中文'), seen.folder);
  assert.equal(seen.top, seen.folder);
  assert.equal(fs.realpathSync(seen.origin), fs.realpathSync(tree));
  assert.equal(seen.packages, 'copied');
  assert.equal(fs.existsSync(seen.folder), false, 'the clone is left behind');
});
