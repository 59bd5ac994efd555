// For a child process that must meet file permissions as a user does: root
// ignores them, so a process running as root becomes nobody (user and group
// 65534) for good. A process that is not root is left as it is.
//
// Not every machine allows it: in a user namespace that maps no user nobody
// (`unshare -U -r`) or a container without the right to change users, root
// cannot be given up; under a temporary folder only root may enter (such as
// /root/...), nobody cannot reach a test's files; a process that keeps a
// capability overriding permissions is not bound by them. A test makes its
// files in scratchDirForAChildWithoutRoot, which finds a folder where the
// child is bound, or skips with the reason there is none.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { after } from 'node:test';

export function giveUpRoot() {
  if (process.getuid() !== 0) return;
  process.setgroups([]);
  process.setgid(65534);
  process.setuid(65534);
}

// The probe's child: gives up root as a test's child does, then opens a
// readable file and a file of mode 0 in the folder; prints why permissions
// would not bind it, or nothing.
const probe = `
  import fs from 'node:fs';
  import { giveUpRoot } from ${JSON.stringify(import.meta.url)};
  const [folder, readable, locked] = process.argv.slice(1);
  const why = () => {
    try { giveUpRoot(); } catch (e) { return 'root cannot be given up to user nobody (65534): ' + e.message; }
    const user = 'user ' + process.getuid();
    try { fs.closeSync(fs.openSync(readable, 'r')); } catch (e) { return user + ' cannot reach ' + folder + ': ' + e.code; }
    try { fs.closeSync(fs.openSync(locked, 'r')); } catch { return ''; }
    return 'file permissions do not bind ' + user + ': it opens a file of mode 0';
  };
  process.stdout.write(why());`;

// Why a child that gave up root would not meet the file permissions inside
// `folder` as a user does, or null when it would. Makes two files in
// `folder` and removes them again; `folder` must already have the
// permissions the test gives it. Throws when the probe itself breaks.
function whyPermissionsCannotBindAChild(folder) {
  const readable = path.join(folder, '.kiv-probe-readable');
  const locked = path.join(folder, '.kiv-probe-locked');
  try {
    fs.writeFileSync(readable, 'probe');
    fs.chmodSync(readable, 0o644);
    fs.writeFileSync(locked, 'probe');
    fs.chmodSync(locked, 0);
    const run = spawnSync(process.execPath, ['--input-type=module', '-e', probe, folder, readable, locked],
      { encoding: 'utf8', timeout: 20000 });
    if (run.status !== 0) throw new Error(`the permission probe failed: ${run.error ?? run.stderr}`);
    return run.stdout === '' ? null : run.stdout;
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
