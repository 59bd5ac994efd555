// For a child process that must meet file permissions as a user does: root
// ignores them, so a process running as root becomes nobody (user and group
// 65534) for good. A process that is not root is left as it is.
export function giveUpRoot() {
  if (process.getuid() !== 0) return;
  process.setgroups([]);
  process.setgid(65534);
  process.setuid(65534);
}
