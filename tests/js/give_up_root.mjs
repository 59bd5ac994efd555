// For a child process that must meet file permissions as a user does: root
// ignores them, so a process running as root becomes nobody (user and group
// 65534) for good. A process that is not root is left as it is.
//
// Not every machine allows it: in a user namespace that maps no user nobody
// (`unshare -U -r`) or a container without the right to change users, root
// cannot be given up; under a temporary folder only root may enter (such as
// /root/...), nobody cannot reach a test's files; on a file system that does
// not check permissions, a file of mode 0 still opens. A test makes its
// files in scratchDirForAChildWithoutRoot, which finds a folder where the
// child is bound, or skips with the reason there is none.
//
// That probe asks the machine, not giveUpRoot: its child gives up root by
// calls of its own, so that a fault of giveUpRoot fails the tests that use
// it instead of turning them into skips. (The child is started as root and
// gives root up itself, as a test's child does, rather than being started
// as nobody: nobody may not be allowed to run node where it is installed.)
// A probe that gives no answer throws.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { after } from 'node:test';

const NOBODY = 65534;

export function giveUpRoot() {
  if (process.getuid() !== 0) return;
  process.setgroups([]);
  process.setgid(NOBODY);
  process.setuid(NOBODY);
}

// The probe's child: gives up root when it has it, opens a readable file
// and a file of mode 0 and prints as JSON its user and each outcome ("opens"
// or the error's code), or { refused } with the message of the refusal to
// give up root.
const probe = `
  import fs from 'node:fs';
  const opens = (file) => {
    try { fs.closeSync(fs.openSync(file, 'r')); return 'opens'; } catch (e) { return e.code; }
  };
  const answer = () => {
    if (process.getuid() === 0) {
      try {
        process.setgroups([]);
        process.setgid(${NOBODY});
        process.setuid(${NOBODY});
      } catch (e) {
        return { refused: e.message };
      }
    }
    const [readable, locked] = process.argv.slice(1);
    return { user: process.getuid(), readable: opens(readable), locked: opens(locked) };
  };
  process.stdout.write(JSON.stringify(answer()));`;

const parsedOrNull = (text) => {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
};

// The type of the file system holding `file` ("ext4", "overlay", "btrfs")
// as findmnt names it, for a skip message: over mounts stacked on one point
// findmnt prints a line for each, the top one (the one a path reaches)
// last. Where there is no findmnt, or it names none, "unknown (why)".
export function fileSystemType(file) {
  const findmnt = spawnSync('findmnt', ['-n', '-o', 'FSTYPE', '-T', file], { encoding: 'utf8', timeout: 20000 });
  if (findmnt.error?.code === 'ENOENT') return 'unknown (no findmnt here)';
  const top = findmnt.status === 0 ? findmnt.stdout.trimEnd().split('\n').at(-1) : '';
  return top || `unknown (findmnt names none for ${file})`;
}

// Why a child that gave up root would not meet the file permissions inside
// `folder` as a user does, or null when it would. Makes two files in
// `folder` and removes them again; `folder` must already have the
// permissions the test gives it. Throws when the probe itself breaks.
export function whyPermissionsCannotBindAChild(folder) {
  const readable = path.join(folder, '.kiv-probe-readable');
  const locked = path.join(folder, '.kiv-probe-locked');
  try {
    fs.writeFileSync(readable, 'probe');
    fs.chmodSync(readable, 0o644);
    fs.writeFileSync(locked, 'probe');
    fs.chmodSync(locked, 0);
    const run = spawnSync(process.execPath, ['--input-type=module', '-e', probe, readable, locked],
      { encoding: 'utf8', timeout: 20000 });
    const answer = run.status === 0 ? parsedOrNull(run.stdout) : null;
    if (typeof answer?.refused === 'string') return `root cannot be given up to user nobody (${NOBODY}): ${answer.refused}`;
    if (typeof answer?.user !== 'number' || typeof answer.readable !== 'string' || typeof answer.locked !== 'string') {
      throw new Error(`the permission probe gave no answer: ${run.error ?? `status ${run.status}, ${run.stderr}`}`);
    }
    const user = `user ${answer.user}`;
    if (answer.readable !== 'opens') return `${user} cannot reach ${folder}: ${answer.readable}`;
    if (answer.locked !== 'opens') return null;
    return `file permissions do not bind ${user} in ${folder}, on a file system of type ${fileSystemType(folder)}: `
      + 'it opens a file of mode 0';
  } finally {
    fs.rmSync(readable, { force: true });
    fs.rmSync(locked, { force: true });
  }
}

// A fresh scratch folder (mode 0755, removed when the test file ends) where
// a child that gave up root meets file permissions as a user does: { dir },
// or { skip: reason } where there is none. It goes under the temporary
// folder where that user can reach it there, else under /tmp: a TMPDIR
// under a folder only root may enter keeps the user out, while the system's
// own temporary folder lets everyone in. The reason given is the temporary
// folder's.
export function scratchDirForAChildWithoutRoot() {
  const places = [os.tmpdir()];
  if (fs.realpathSync(os.tmpdir()) !== fs.realpathSync('/tmp')) places.push('/tmp');
  let first = null;
  for (const place of places) {
    const dir = fs.mkdtempSync(path.join(place, 'kiv-reach-'));
    fs.chmodSync(dir, 0o755);
    const reason = whyPermissionsCannotBindAChild(dir);
    if (!reason) {
      after(() => fs.rmSync(dir, { recursive: true, force: true }));
      return { dir };
    }
    fs.rmSync(dir, { recursive: true, force: true });
    first ??= reason;
  }
  return { skip: first };
}
