// Probes for what a few tests need of the machine beyond an ordinary
// process, each answering with the reason the machine refuses it, or with
// nothing where it is there. A test asks up front and skips with the reason
// (KIV_SKIP_WITHOUT) instead of failing in a rootless container, a user
// namespace, or under a system-call filter of its own; where the capability
// is there, it runs. A test whose child gives up root makes its files where
// that child can reach them, even when TMPDIR is a folder it cannot enter.
//
// Each probe tries the very thing the test will do, in a child of
// runInChild, rather than guessing from the user id or the kernel version:
// whether root can be given up, say, depends on the user namespace's map.
// It asks the kernel through system calls of its own, never through the
// helper the test then uses (refuseCallsFromNowOn, giveUpRoot): a probe that
// went through the helper would turn a fault of the helper into a skip and
// a green suite, where it must fail the test. A probe whose child gives no
// answer at all, or throws, throws: that is a fault of the test machinery,
// not a capability missing.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/magic.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cpp/child_process.h"
#include "tests/cpp/scratch_dir.h"
#include "tests/cpp/shell_quote.h"

// Skips the test with the reason where `probe` (one of the functions below)
// names one.
#define KIV_SKIP_WITHOUT(probe)                                                                \
  do {                                                                                         \
    if (const std::optional<std::string> kiv_missing = (probe)) GTEST_SKIP() << *kiv_missing; \
  } while (false)

namespace kiv_test {

// The probe's child's answer: empty when the capability is there.
inline std::optional<std::string> reasonFromChild(const std::function<std::string()>& probe) {
  const std::optional<std::string> answer = runInChild(std::chrono::seconds(20), probe);
  if (!answer) throw std::runtime_error("a capability probe's child gave no answer");
  // runInChild answers an escaping exception in these words.
  if (answer->rfind("exception: ", 0) == 0) throw std::runtime_error("a capability probe's child failed: " + *answer);
  if (answer->empty()) return std::nullopt;
  return answer;
}

// Why this machine will not let a process filter its own system calls (as
// refuseCallsFromNowOn does), or nothing where it will. The probe's child
// installs a filter of its own, written here, that makes getppid fail with
// an error getppid never gives, and calls getppid. Asked once per process.
inline std::optional<std::string> whySystemCallsCannotBeFiltered() {
  static const std::optional<std::string> reason = reasonFromChild([] {
    if (kFilteredArch == 0) return std::string("the tests' system-call filters are not written for this processor");
    constexpr int kMark = ENOTRECOVERABLE;
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getppid, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | kMark),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    if (::syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_prctl, PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) != 0) {
      return std::string("the system refuses a system-call filter (seccomp): ") + std::strerror(errno);
    }
    if (::syscall(SYS_getppid) != -1 || errno != kMark) {
      return std::string("the system accepts a system-call filter (seccomp) but does not apply it");
    }
    return std::string();
  });
  return reason;
}

// The type of the file system holding `path` ("ext4", "overlay", "btrfs")
// as findmnt names it, for a skip message: over mounts stacked on one point
// findmnt prints a line for each, the top one (the one a path reaches)
// last. Where there is no findmnt, or it names none, "unknown (why)".
inline std::string fileSystemTypeOf(const std::filesystem::path& path) {
  const std::string command = "findmnt -n -o FSTYPE -T " + shellQuoted(path.string()) + " 2> /dev/null";
  FILE* const findmnt = ::popen(command.c_str(), "r");
  if (findmnt == nullptr) return std::string("unknown (the shell cannot be started: ") + std::strerror(errno) + ")";
  std::string output;
  for (int c; (c = std::fgetc(findmnt)) != EOF;) output.push_back(static_cast<char>(c));
  const int status = ::pclose(findmnt);
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (exitCode == 127) return "unknown (no findmnt here)";  // the shell's status for a command it cannot find
  std::istringstream lines(exitCode == 0 ? output : std::string());
  std::string top;
  for (std::string line; std::getline(lines, line);) top = line;
  return top.empty() ? "unknown (findmnt names none for " + path.string() + ")" : top;
}

// The folder where Linux machines mount a tmpfs that every user may write.
inline const std::filesystem::path kSharedMemoryFolder = "/dev/shm";

// Why no folder of the machine's tmpfs takes a new folder, or nothing where
// kSharedMemoryFolder does. A tmpfs lists a folder in an order of its own
// (newest first on current kernels), unlike a disk's file system (ext4 by
// hash, btrfs by creation): tests of listing order run on both. Asked of
// the kernel (statfs, mkdir), not of findmnt.
inline std::optional<std::string> whyNoWritableTmpfs() {
  struct statfs about {};
  if (::statfs(kSharedMemoryFolder.c_str(), &about) != 0) {
    return kSharedMemoryFolder.string() + " cannot be examined: " + std::strerror(errno);
  }
  if (about.f_type != TMPFS_MAGIC) return kSharedMemoryFolder.string() + " is no tmpfs here";
  std::string probe = (kSharedMemoryFolder / "kiv-probe-XXXXXX").string();
  if (::mkdtemp(probe.data()) == nullptr) {
    return "no folder can be made in " + kSharedMemoryFolder.string() + ": " + std::strerror(errno);
  }
  ::rmdir(probe.c_str());
  return std::nullopt;
}

// Gives up root as giveUpRoot does, but through the system calls
// themselves: becomes nobody, with no supplementary groups. False, with
// errno saying why, where the system refuses. For a probe's child only (the
// calls bind this thread alone, the only one a forked child has).
inline bool becomeNobodyThroughSystemCalls() {
  return ::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) == 0 &&
         ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) == 0;
}

// Why a child of runInChild that gave up root (giveUpRoot) would not meet
// the file permissions inside `folder` as a user does: root cannot be given
// up, the user it becomes cannot reach `folder` (a temporary folder under
// one only root may enter, such as /root/...), or a file of mode 0 still
// opens for that user, which only the file system can explain (one that
// does not check permissions, such as a network or host file system) and
// which the reason names. The probe makes two files in `folder` and removes
// them again; `folder` itself must already have the permissions the test
// gives it.
inline std::optional<std::string> whyPermissionsCannotBindAChild(const std::filesystem::path& folder) {
  // The probe's two files, removed again whatever the probe answers.
  struct ProbeFiles {
    std::filesystem::path readable, locked;
    ~ProbeFiles() {
      std::error_code ignored;
      std::filesystem::remove(readable, ignored);
      std::filesystem::remove(locked, ignored);
    }
  } const files{folder / ".kiv-probe-readable", folder / ".kiv-probe-locked"};
  for (const std::filesystem::path& file : {files.readable, files.locked}) {
    if (!(std::ofstream(file) << "probe")) throw std::runtime_error("cannot write the probe file " + file.string());
  }
  if (::chmod(files.readable.c_str(), 0644) != 0 || ::chmod(files.locked.c_str(), 0) != 0) {
    throw std::runtime_error("cannot set the probe files' permissions in " + folder.string());
  }
  return reasonFromChild([&] {
    if (::geteuid() == 0 && !becomeNobodyThroughSystemCalls()) {
      return std::string("root cannot be given up to user nobody (65534): ") + std::strerror(errno);
    }
    const std::string user = "user " + std::to_string(::geteuid());
    const int readable = ::open(files.readable.c_str(), O_RDONLY | O_CLOEXEC);
    if (readable < 0) return user + " cannot reach " + folder.string() + ": " + std::strerror(errno);
    ::close(readable);
    const int locked = ::open(files.locked.c_str(), O_RDONLY | O_CLOEXEC);
    if (locked < 0) return std::string();
    ::close(locked);
    return "file permissions do not bind " + user + " in " + folder.string() + ", on a file system of type " +
           fileSystemTypeOf(folder) + ": it opens a file of mode 0";
  });
}

// Makes `dir` a fresh scratch folder (mode 0755) where a child that gave up
// root meets file permissions as a user does, or answers why there is none.
// The folder goes under the temporary folder where that user can reach it
// there, else under /tmp: a TMPDIR under a folder only root may enter (such
// as /root/...) keeps the user out, while the system's own temporary folder
// lets everyone in. The reason given is the temporary folder's.
inline std::optional<std::string> makeScratchDirForAChildWithoutRoot(std::optional<ScratchDir>& dir) {
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  std::vector<std::filesystem::path> places{temporary};
  std::error_code unknown;
  if (!std::filesystem::equivalent(temporary, "/tmp", unknown)) places.emplace_back("/tmp");
  std::optional<std::string> first;
  for (const std::filesystem::path& under : places) {
    dir.emplace(under);
    std::filesystem::permissions(dir->path(), std::filesystem::perms(0755));
    const std::optional<std::string> reason = whyPermissionsCannotBindAChild(dir->path());
    if (!reason) return std::nullopt;
    dir.reset();
    if (!first) first = reason;
  }
  return first;
}

// Writes `text` as a program at `file`; false where it cannot.
inline bool writeProgram(const std::string& file, const std::string& text) {
  return static_cast<bool>(std::ofstream(file) << text << std::flush) && ::chmod(file.c_str(), 0755) == 0;
}

// Makes `dir` a fresh scratch folder where a program this user writes runs
// (a stand-in put first on PATH), or answers why there is none. The
// temporary folder comes first; it may be mounted noexec, so the folder of
// the running test program, where programs run by nature, is tried next,
// though this user may not be allowed to write there. Each is asked by
// running a program written there.
inline std::optional<std::string> makeScratchDirWhereProgramsRun(std::optional<ScratchDir>& dir) {
  std::string reasons;
  for (const std::filesystem::path& under :
       {std::filesystem::temp_directory_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path()}) {
    try {
      dir.emplace(under);
      const std::string probe = dir->file("probe");
      if (!writeProgram(probe, "#!/bin/sh\nexit 0\n")) throw std::runtime_error("cannot write the probe program");
      if (std::system(shellQuoted(probe).c_str()) == 0) return std::nullopt;
      reasons += (reasons.empty() ? "" : "; ") + under.string() + ": a program written there does not run";
    } catch (const std::exception& e) {
      reasons += (reasons.empty() ? "" : "; ") + under.string() + ": " + e.what();
    }
    dir.reset();
  }
  return "no folder where a program this user writes may run (" + reasons + ")";
}

}  // namespace kiv_test
