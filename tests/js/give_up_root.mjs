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

// A field of /proc/self/mountinfo unescaped: the kernel writes a blank, tab,
// newline and backslash in a path as \040, \011, \012 and \134 (a backslash
// and three octal digits), so that blanks alone part the fields. Decoded in
// one pass, so that \134040 is a backslash followed by "040".
export const unescapedMountinfoField = (field) =>
  field.replace(/\\([0-7]{3})/g, (escape, code) => String.fromCharCode(parseInt(code, 8)));

// Whether the mount point `mountPoint` holds `realPath`: it is the path or
// an ancestor of it, on whole components (/home holds /home/u, not /homer).
const mountPointHolds = (mountPoint, realPath) => mountPoint !== ''
  && (realPath === mountPoint || realPath.startsWith(mountPoint.endsWith('/') ? mountPoint : `${mountPoint}/`));

// The type of the mount holding `realPath` (a path free of symbolic links,
// as realpath gives it) in `table`, text laid out as /proc/self/mountinfo,
// found as findmnt -T finds it: the line whose mount point (the fifth field)
// is the longest that holds the path, and of lines with that mount point the
// last (the mount on top). The type is the first field after the separator
// " - ". Null where no line holds the path. Devices are not compared: the
// files of a btrfs subvolume report another device than its mount's line.
export function mountTypeIn(table, realPath) {
  let found = null;
  for (const line of table.split('\n')) {
    const separator = line.indexOf(' - ');
    const type = separator < 0 ? '' : line.slice(separator + 3).split(' ')[0];
    const mountPoint = unescapedMountinfoField(line.split(' ')[4] ?? '');
    // Lines with a mount point holding the path are all its ancestors, so a
    // tie in length is the same mount point, where the later line wins.
    if (type && mountPointHolds(mountPoint, realPath) && mountPoint.length >= (found?.mountPoint.length ?? 0)) {
      found = { mountPoint, type };
    }
  }
  return found?.type ?? null;
}

// The type of the file system holding `file` as the mount table names it
// ("ext4", "overlay", "btrfs"), as mountTypeIn finds it in
// /proc/self/mountinfo for the file's real path. Where the table cannot be
// read (no /proc) or names no mount above the file (a root changed below a
// mount point hides that mount), statfs's number for the type.
export function fileSystemType(file) {
  const realPath = fs.realpathSync(file);
  const table = fs.existsSync('/proc/self/mountinfo') ? fs.readFileSync('/proc/self/mountinfo', 'utf8') : '';
  return mountTypeIn(table, realPath) ?? `statfs type 0x${fs.statfsSync(file).type.toString(16)}`;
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
