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
// A probe whose child gives no answer at all throws: that is a fault of the
// test machinery, not a capability missing.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cpp/child_process.h"
#include "tests/cpp/scratch_dir.h"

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
  if (answer->empty()) return std::nullopt;
  return answer;
}

// Why a child of runInChild cannot make its removals fail
// (refuseRemovalsFromNowOn): the system, or a container's own filter,
// refuses system-call filters. Asked once per process.
inline std::optional<std::string> whyRemovalsCannotBeRefused() {
  static const std::optional<std::string> reason = reasonFromChild([] {
    if (!refuseRemovalsFromNowOn()) {
      return std::string("the system refuses a system-call filter (seccomp): ") + std::strerror(errno);
    }
    // A removal of no name fails with ENOENT unless the filter answers first.
    if (::unlinkat(AT_FDCWD, "", 0) == 0 || errno != EACCES) {
      return std::string("a system-call filter was accepted but does not refuse removals");
    }
    return std::string();
  });
  return reason;
}

// Why a child of runInChild that gave up root (giveUpRoot) would not meet
// the file permissions inside `folder` as a user does: root cannot be given
// up, the user it becomes cannot reach `folder` (a temporary folder under
// one only root may enter, such as /root/...), or a file of mode 0 still
// opens (the process keeps a capability that overrides permissions). The
// probe makes two files in `folder` and removes them again; `folder` itself
// must already have the permissions the test gives it.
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
    if (!giveUpRoot()) return std::string("root cannot be given up to user nobody (65534): ") + std::strerror(errno);
    const std::string user = "user " + std::to_string(::geteuid());
    const int readable = ::open(files.readable.c_str(), O_RDONLY | O_CLOEXEC);
    if (readable < 0) return user + " cannot reach " + folder.string() + ": " + std::strerror(errno);
    ::close(readable);
    const int locked = ::open(files.locked.c_str(), O_RDONLY | O_CLOEXEC);
    if (locked < 0) return std::string();
    ::close(locked);
    return "file permissions do not bind " + user + ": it opens a file of mode 0";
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

}  // namespace kiv_test
