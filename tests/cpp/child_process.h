// Runs a piece of a test in a forked child process: with a deadline, so a
// call that could block for ever fails its test instead of hanging the run,
// and apart from the test process, so that what the child changes about
// itself (a system-call filter, the user it runs as) ends with it.
//
// The child must not touch the parent's SQLite connections (SQLite forbids
// using a connection across fork); it opens its own.
#pragma once

#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace kiv_test {

// What `body` returned in the child, or nothing when the child gave no
// complete answer within `deadline` (it is then killed). An exception
// escaping `body` is answered as "exception: " + its message. The child
// leaves with _exit, so no destructor of the parent's objects runs twice.
inline std::optional<std::string> runInChild(std::chrono::milliseconds deadline,
                                             const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(channel[0]);
    std::string answer;
    try {
      answer = body();
    } catch (const std::exception& e) {
      answer = std::string("exception: ") + e.what();
    }
    for (std::size_t done = 0; done < answer.size();) {
      const ssize_t n = ::write(channel[1], answer.data() + done, answer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::string answer;
  bool finished = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{channel[0], POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(channel[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      finished = n == 0;
      break;
    }
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  if (!finished) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

// The audit architecture whose system-call numbers this build's filters
// name, or 0 for a processor they are not written for (no filter there).
// The filter probe's witness in capabilities_test.cpp names the same
// processors apart from this, and must learn any added here.
#if defined(__x86_64__)
inline constexpr std::uint32_t kFilteredArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kFilteredArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr std::uint32_t kFilteredArch = 0;
#endif

// Makes every later call of one of `calls` (system call numbers) by this
// process fail with `error`, by a system-call filter that cannot be lifted
// again: for a child of runInChild only. Returns false, with errno saying
// why, when the system refuses the filter.
inline bool refuseCallsFromNowOn(std::initializer_list<long> calls, int error) {
  if (kFilteredArch == 0) {
    errno = ENOSYS;
    return false;
  }
  const std::uint32_t refuse = SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error);
  std::vector<sock_filter> program{
      // Another architecture's calls have other numbers: left alone.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFilteredArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const long call : calls) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Makes every later removal of a file or folder by this process fail with
// EACCES (refuseCallsFromNowOn).
inline bool refuseRemovalsFromNowOn() {
  return refuseCallsFromNowOn({
                                  __NR_unlinkat,
#ifdef __NR_unlink
                                  __NR_unlink,
#endif
#ifdef __NR_rmdir
                                  __NR_rmdir,
#endif
                              },
                              EACCES);
}

// The user and group nobody, whom a child that gives up root becomes.
inline constexpr uid_t kNobody = 65534;

// Gives up root for good, when the process has it, so that file permissions
// bind it as they bind a user: becomes nobody (user and group 65534) with no
// supplementary groups. A process that is not root is left as it is. For a
// child of runInChild only. Returns false, with errno saying why, where root
// cannot be given up (a user namespace that maps no user nobody, a
// container without the right to change users).
inline bool giveUpRoot() {
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

}  // namespace kiv_test
