// The helper that gives up root in a test's child (tests/js/give_up_root.mjs)
// and what its probe names. The probe asks the machine without the helper,
// so a helper that fails to give up root is caught here (and by the tests
// that use it) instead of turning them into skips.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { executableScratchDir, freshDir, scratchDir, writeProgram } from './db_scratch.mjs';
import { fileSystemType, scratchDirForAChildWithoutRoot, whyPermissionsCannotBindAChild } from './give_up_root.mjs';

// Runs FN with the environment variables VARIABLES set, and gives every
// one of them back as it was (unset where it was unset), however FN ends.
function withEnvironment(variables, fn) {
  const saved = Object.fromEntries(Object.keys(variables).map((name) => [name, process.env[name]]));
  Object.assign(process.env, variables);
  try {
    return fn();
  } finally {
    for (const [name, value] of Object.entries(saved)) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  }
}

const helper = JSON.stringify(new URL('./give_up_root.mjs', import.meta.url).href);

// Who the child is and whether a file of mode 0 opens for it.
const identity = `
  import fs from 'node:fs';
  const outcome = (file) => { try { fs.closeSync(fs.openSync(file, 'r')); return 'opens'; } catch (e) { return e.code; } };
  const who = () => ({ user: process.getuid(), group: process.getgid(), groups: process.getgroups() });`;

function runChild(source, args) {
  const run = spawnSync(process.execPath, ['--input-type=module', '-e', source, ...args],
    { encoding: 'utf8', timeout: 20000 });
  assert.equal(run.error, undefined, `the child did not finish: ${run.error}`);
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// The child is given a supplementary group first, so that dropping them is seen.
test('giveUpRoot makes root nobody in no other group, whom a file of mode 0 refuses, and leaves others be', (t) => {
  const { dir, skip } = scratchDirForAChildWithoutRoot();
  if (skip) return t.skip(skip);
  const locked = path.join(dir, 'locked');
  fs.writeFileSync(locked, 'secret');
  fs.chmodSync(locked, 0);
  const seen = runChild(`${identity}
    import { giveUpRoot } from ${helper};
    if (process.getuid() === 0) process.setgroups([4242]);
    giveUpRoot();
    console.log(JSON.stringify({ ...who(), locked: outcome(process.argv[1]) }));`, [locked]);
  // process.getgroups() lists the effective group too.
  const expected = process.getuid() === 0 ? { user: 65534, group: 65534, groups: [65534] }
    : { user: process.getuid(), group: process.getgid(), groups: process.getgroups() };
  assert.deepEqual(seen, { ...expected, locked: 'EACCES' });
});

// What the permission probe answers, by kind, whatever the details.
function kindOf(reason) {
  if (reason === null) return 'bound';
  return ['root cannot be given up', 'cannot reach', 'file permissions do not bind']
    .find((kind) => reason.includes(kind)) ?? `unknown: ${reason}`;
}

// Whether root can be given up to nobody, whether nobody then reaches the
// folder and whether a file of mode 0 opens for it, as util-linux's setpriv
// finds them (a user that is not root is asked as it is).
test('the permission probe finds the machine as setpriv does', (t) => {
  if (spawnSync('setpriv', ['--version']).status !== 0) return t.skip('no setpriv here');
  // Straight under the temporary folder, which nobody may enter unless
  // TMPDIR says otherwise: a scratch folder (mode 0700) would keep nobody
  // out, and leave the other answers unasked.
  const dir = freshDir(os.tmpdir(), 'kiv-probe-');
  fs.chmodSync(dir, 0o755);
  const [readable, locked] = ['readable', 'locked'].map((name) => path.join(dir, name));
  fs.writeFileSync(readable, 'probe');
  fs.chmodSync(readable, 0o644);
  fs.writeFileSync(locked, 'probe');
  fs.chmodSync(locked, 0);
  const as = process.getuid() === 0 ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'] : [];
  const succeeds = (...command) => {
    const [program, ...args] = [...as, ...command];
    return spawnSync(program, args).status === 0;
  };
  let found = 'bound';
  if (!succeeds('true')) found = 'root cannot be given up';
  else if (!succeeds('cat', readable)) found = 'cannot reach';
  else if (succeeds('cat', locked)) found = 'file permissions do not bind';
  const reason = whyPermissionsCannotBindAChild(dir);
  assert.equal(kindOf(reason), found, reason);
  if (found === 'file permissions do not bind') assert.ok(reason.includes(', on a file system of type '), reason);
});

// Without findmnt the file system is named unknown, not guessed.
test('the file system a permission probe names is the one findmnt names', (t) => {
  const dir = scratchDir();
  withEnvironment({ PATH: dir }, () => assert.equal(fileSystemType(dir), 'unknown (no findmnt here)'));  // no findmnt there
  const findmnt = spawnSync('findmnt', ['-n', '-o', 'FSTYPE', '-T', dir], { encoding: 'utf8' });
  if (findmnt.status !== 0 || findmnt.stdout === '') return t.skip(`findmnt does not name the file system of ${dir} here`);
  assert.equal(fileSystemType(dir), findmnt.stdout.trimEnd().split('\n').at(-1));
});

// What the helper makes of findmnt's answers, whatever the machine's mounts:
// a stand-in findmnt first on PATH logs its arguments and prints what each
// case tells it. Over mounts stacked on one folder findmnt prints a line
// for each, the top one (the one the folder's path reaches) last; a findmnt
// that fails names nothing.
test('the file system named is the last findmnt prints, and none where findmnt fails', (t) => {
  const { dir: bin, skip } = executableScratchDir();
  if (skip) return t.skip(skip);
  writeProgram(path.join(bin, 'findmnt'), '#!/bin/sh\nprintf \'%s\' "$*" > "$KIV_FINDMNT_ARGUMENTS"\n'
    + 'printf "$KIV_FINDMNT_PRINTS"\nexit "$KIV_FINDMNT_EXIT"\n');
  const folder = '/no such/it\'s "odd" $HOME `true`; *';
  const none = `unknown (findmnt names none for ${folder})`;
  const argumentsFile = path.join(bin, 'arguments');
  for (const [prints, exit, named] of [['ext4\\n', '0', 'ext4'], ['tmpfs\\nramfs\\n', '0', 'ramfs'], ['', '1', none], ['ext4\\n', '1', none]]) {
    fs.rmSync(argumentsFile, { force: true });  // a stand-in that did not run leaves none
    const variables = {
      PATH: [bin, process.env.PATH].filter(Boolean).join(':'),
      KIV_FINDMNT_ARGUMENTS: argumentsFile,
      KIV_FINDMNT_PRINTS: prints,
      KIV_FINDMNT_EXIT: exit,
    };
    withEnvironment(variables, () => assert.equal(fileSystemType(folder), named, prints));
    assert.equal(fs.readFileSync(argumentsFile, 'utf8'), `-n -o FSTYPE -T ${folder}`);
  }
});

test('a permission probe whose child gives no answer throws instead of naming a reason', () => {
  const dir = scratchDir();
  withEnvironment({ NODE_OPTIONS: '--no-such-option' }, () => {  // the probe's node refuses to start
    assert.throws(() => whyPermissionsCannotBindAChild(dir), /^Error: the permission probe gave no answer/);
  });
});
