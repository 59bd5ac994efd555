// The helpers that give a test's child what a user's process meets (a
// system-call filter refusing removals, a life without root) and the probes
// that say whether the machine allows them. A probe asks the machine with
// system calls of its own, so a faulty helper is caught here and by the
// tests that use it, not skipped; these tests check that each helper does
// all it promises where the machine allows it, and that a probe that gives
// no answer fails rather than skips.
#include "tests/cpp/capabilities.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cpp/child_process.h"
#include "tests/cpp/scratch_dir.h"
#include "tests/cpp/shell_quote.h"

namespace {

using kiv_test::ScratchDir;

constexpr auto kDeadline = std::chrono::seconds(20);

// What a call returning 0 or -1 with errno did: "done" or the error's text.
std::string outcome(long result) { return result == 0 ? "done" : std::strerror(errno); }

// Every system call that removes a name is refused with EACCES, through the
// C and C++ libraries too; making, writing and renaming still work.
TEST(RemovalRefusingFilter, RefusesEveryRemovalAndNothingElse) {
  KIV_SKIP_WITHOUT(kiv_test::whySystemCallsCannotBeFiltered());
  ScratchDir dir;
  const std::string file = dir.file("file");
  const std::string folder = dir.file("folder");
  std::filesystem::create_directory(folder);
  struct Call {
    std::string name;
    std::function<long()> call;
  };
  const std::vector<Call> removals{
      {"unlinkat", [&] { return ::syscall(SYS_unlinkat, AT_FDCWD, file.c_str(), 0); }},
      {"unlinkat AT_REMOVEDIR", [&] { return ::syscall(SYS_unlinkat, AT_FDCWD, folder.c_str(), AT_REMOVEDIR); }},
#ifdef SYS_unlink
      {"unlink", [&] { return ::syscall(SYS_unlink, file.c_str()); }},
#endif
#ifdef SYS_rmdir
      {"rmdir", [&] { return ::syscall(SYS_rmdir, folder.c_str()); }},
#endif
      {"std::remove", [&] { return static_cast<long>(std::remove(file.c_str())); }},
      {"std::filesystem::remove",
       [&] {
         std::error_code error;
         std::filesystem::remove(folder, error);
         errno = error.value();
         return error ? -1L : 0L;
       }},
  };
  const std::optional<std::string> answer = kiv_test::runInChild(kDeadline, [&] {
    if (!kiv_test::refuseRemovalsFromNowOn()) return std::string("the filter was refused: ") + std::strerror(errno);
    std::string seen;
    const int made = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    seen += "make: " + outcome(made < 0 ? -1 : ::close(made));
    seen += "; rename: " + outcome(::rename(file.c_str(), (file + ".2").c_str()));
    seen += ", back: " + outcome(::rename((file + ".2").c_str(), file.c_str()));
    for (const Call& removal : removals) seen += "; " + removal.name + ": " + outcome(removal.call());
    return seen;
  });
  std::string expected = "make: done; rename: done, back: done";
  for (const Call& removal : removals) expected += "; " + removal.name + ": " + std::strerror(EACCES);
  EXPECT_EQ(answer.value_or("(no answer from the child)"), expected);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// The child's user and group ids (real, effective, saved) and how many
// supplementary groups it has.
std::string identity() {
  uid_t user[3];
  gid_t group[3];
  if (::getresuid(&user[0], &user[1], &user[2]) != 0 || ::getresgid(&group[0], &group[1], &group[2]) != 0) {
    return std::string("(ids unknown: ") + std::strerror(errno) + ")";
  }
  return "user " + std::to_string(user[0]) + "/" + std::to_string(user[1]) + "/" + std::to_string(user[2]) +
         ", group " + std::to_string(group[0]) + "/" + std::to_string(group[1]) + "/" + std::to_string(group[2]) +
         ", " + std::to_string(::getgroups(0, nullptr)) + " supplementary groups";
}

// Root becomes nobody for good, with no supplementary groups (the child is
// given one first, so that dropping them is seen), and a file of mode 0 is
// refused to it; another user stays who it is.
TEST(GiveUpRoot, LeavesAChildThatFilePermissionsBind) {
  std::optional<ScratchDir> reachable;
  KIV_SKIP_WITHOUT(kiv_test::makeScratchDirForAChildWithoutRoot(reachable));
  const std::string locked = reachable->file("locked");
  ASSERT_TRUE(std::ofstream(locked) << "secret");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const std::optional<std::string> answer = kiv_test::runInChild(kDeadline, [&] {
    const gid_t extraGroup = 4242;
    if (::geteuid() == 0 && ::setgroups(1, &extraGroup) != 0) return std::string("no group: ") + std::strerror(errno);
    if (!kiv_test::giveUpRoot()) return std::string("root was not given up: ") + std::strerror(errno);
    const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    return identity() + "; mode 0: " + outcome(fd < 0 ? -1 : ::close(fd));
  });
  const std::string who = ::geteuid() == 0 ? "user 65534/65534/65534, group 65534/65534/65534, 0 supplementary groups"
                                           : identity();
  EXPECT_EQ(answer.value_or("(no answer from the child)"), who + "; mode 0: " + std::strerror(EACCES));
}

// A probe's child that ends without an answer, or throws, fails the probe;
// an empty answer is the capability, any other the reason it is missing.
TEST(CapabilityProbe, AChildWithoutAnAnswerFailsTheProbe) {
  EXPECT_THROW(kiv_test::reasonFromChild([]() -> std::string { ::_exit(3); }), std::runtime_error);
  EXPECT_THROW(kiv_test::reasonFromChild([]() -> std::string { throw std::logic_error("broken probe"); }),
               std::runtime_error);
  EXPECT_EQ(kiv_test::reasonFromChild([] { return std::string(); }), std::nullopt);
  EXPECT_EQ(kiv_test::reasonFromChild([] { return std::string("not here"); }), "not here");
}

// What the permission probe answers, by kind, whatever the details.
std::string kindOf(const std::optional<std::string>& reason) {
  if (!reason) return "bound";
  for (const char* kind : {"root cannot be given up", "cannot reach", "file permissions do not bind"}) {
    if (reason->find(kind) != std::string::npos) return kind;
  }
  return "unknown: " + *reason;
}

// The permission probe finds the machine as util-linux's setpriv finds it:
// whether root can be given up to nobody, whether nobody then reaches the
// folder and whether a file of mode 0 opens for it (a user that is not root
// is asked as it is).
TEST(CapabilityProbe, FindsThePermissionsAsSetprivDoes) {
  if (std::system("setpriv --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv here";
  ScratchDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const std::string readable = dir.file("readable");
  const std::string locked = dir.file("locked");
  for (const std::string& file : {readable, locked}) ASSERT_TRUE(std::ofstream(file) << "probe");
  ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const auto succeeds = [&](const std::string& command) {
    return std::system((as + command + " > /dev/null 2>&1").c_str()) == 0;
  };
  const std::string found = !succeeds("true")                                     ? "root cannot be given up"
                            : !succeeds("cat " + kiv_test::shellQuoted(readable)) ? "cannot reach"
                            : succeeds("cat " + kiv_test::shellQuoted(locked))    ? "file permissions do not bind"
                                                                                  : "bound";
  const std::optional<std::string> reason = kiv_test::whyPermissionsCannotBindAChild(dir.path());
  EXPECT_EQ(kindOf(reason), found) << reason.value_or("");
  if (found == "file permissions do not bind") {
    EXPECT_NE(reason->find(", on a file system of type "), std::string::npos) << *reason;
  }
}

// The file system a permission probe names is the one findmnt names. Over
// mounts stacked on one point findmnt prints a line for each, the top one
// (the one a path reaches) last.
TEST(CapabilityProbe, NamesTheFileSystemAsFindmntDoes) {
  ScratchDir dir;
  const std::string command = "findmnt -n -o FSTYPE -T " + kiv_test::shellQuoted(dir.path().string()) + " 2>/dev/null";
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::string type;
  for (int c; (c = std::fgetc(pipe.get())) != EOF;) type.push_back(static_cast<char>(c));
  if (type.empty()) GTEST_SKIP() << "findmnt does not name the file system of " << dir.path() << " here";
  const std::size_t lastLine = type.find_last_of('\n', type.size() - 2);
  EXPECT_EQ(kiv_test::fileSystemTypeOf(dir.path()) + "\n", lastLine == std::string::npos ? type : type.substr(lastLine + 1));
}

// A sample mount table with what findmnt -T makes of it: the longest mount
// point holding the path on whole components, the last line of those
// sharing it, mount points unescaped (a blank, tab, newline, backslash) and
// devices ignored (a btrfs subvolume's files report another device).
TEST(CapabilityProbe, FindsTheMountHoldingAPathAsFindmntDoes) {
  const std::string table =
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "40 27 0:40 /@home /home rw shared:1 - btrfs /dev/vdb rw,subvol=/@home\n"
      "41 27 0:41 / /ho rw - tmpfs tmpfs rw\n"
      "42 40 0:42 / /home/x rw - xfs /dev/vdc rw\n"
      "43 40 0:43 / /home/x rw - overlay overlay rw\n"
      "44 27 0:44 / /mnt/a\\040b\\011c\\012d\\134e rw - 9p share rw\n"
      "45 27 0:45 / /mnt/\\134040 rw - vfat /dev/vdd rw\n"
      "not a mount line\n";
  const struct {
    std::string path;
    std::optional<std::string> type;
  } cases[] = {
      {"/", "ext4"},
      {"/home", "btrfs"},
      {"/home/u/notes", "btrfs"},
      {"/homer", "ext4"},
      {"/ho", "tmpfs"},
      {"/home/x/y", "overlay"},
      {"/mnt/a b\tc\nd\\e/f", "9p"},
      {"/mnt/a\\040b\\011c\\012d\\134e", "ext4"},
      {"/mnt/\\040", "vfat"},
      {"/mnt/ ", "ext4"},
  };
  for (const auto& [path, type] : cases) {
    std::istringstream mountinfo(table);
    EXPECT_EQ(kiv_test::mountTypeIn(mountinfo, path), type) << path;
  }
  std::istringstream noRoot("44 27 0:44 / /mnt rw - 9p share rw\n");
  EXPECT_EQ(kiv_test::mountTypeIn(noRoot, "/home"), std::nullopt);
}

}  // namespace
