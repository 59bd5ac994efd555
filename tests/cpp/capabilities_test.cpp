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
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <sys/prctl.h>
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
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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

// The kernel's own account of a system-call filter that a child installs by
// calls of its own, one that lets every call through: the Seccomp line of
// its /proc/self/status ("Seccomp:\t2" while a filter is in force), or
// "refused: " and why. Written apart from the probe, so that one fault
// cannot hide in both.
std::optional<std::string> filterWitnessedByTheKernel() {
  return kiv_test::runInChild(kDeadline, [] {
    sock_filter allowAll[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
    const sock_fprog filter{1, allowAll};
    if (::syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_prctl, PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) != 0) {
      return std::string("refused: ") + std::strerror(errno);
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Seccomp:", 0) == 0) return line;
    }
    return std::string("refused: no Seccomp line in /proc/self/status");
  });
}

// Whether the tests' filters are written for this processor, told from the
// compiler's own macros rather than from kFilteredArch, which the probe and
// the filters share.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr bool kFiltersWrittenForThisProcessor = true;
#else
constexpr bool kFiltersWrittenForThisProcessor = false;
#endif

// The system-call filter probe, which four tests skip by, answers as the
// kernel does: nothing where a filter of the child's own is in force, a
// reason where the kernel refuses it. (A processor the tests' filters are
// not written for is refused whatever the kernel says.) Neither answer is
// skipped, so a probe that refuses for no reason fails here rather than
// turning those tests into skips.
TEST(CapabilityProbe, FindsSystemCallFiltersAsTheKernelShowsThem) {
  if (!std::ifstream("/proc/self/status")) GTEST_SKIP() << "no /proc/self/status here: the kernel's view cannot be read";
  const std::optional<std::string> witness = filterWitnessedByTheKernel();
  ASSERT_TRUE(witness) << "the witness's child gave no answer";
  const bool filterable = *witness == "Seccomp:\t2" && kFiltersWrittenForThisProcessor;
  const std::optional<std::string> reason = kiv_test::whySystemCallsCannotBeFiltered();
  EXPECT_EQ(reason ? "refused" : "allowed", std::string(filterable ? "allowed" : "refused"))
      << "the kernel: " << *witness << "; the probe: " << reason.value_or("(nothing missing)");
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

// The last line findmnt prints for `folder` (the top of mounts stacked on
// one point), or nothing where it prints none. The folder goes to the shell
// in the environment, not quoted, so that a fault of quoting in the helper
// under test is not shared here.
std::string lastTypeFindmntNames(const std::filesystem::path& folder) {
  const std::optional<std::string> type = kiv_test::runInChild(kDeadline, [&] {
    ::setenv("KIV_FOLDER", folder.c_str(), 1);
    const std::unique_ptr<FILE, int (*)(FILE*)> findmnt(
        ::popen("findmnt -n -o FSTYPE -T \"$KIV_FOLDER\" 2> /dev/null | tail -n 1", "r"), ::pclose);
    std::string line;
    for (int c; findmnt && (c = std::fgetc(findmnt.get())) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
    return line;
  });
  if (!type) throw std::runtime_error("findmnt's child gave no answer");
  return *type;
}

// The file system a permission probe names is the one findmnt names, for a
// folder whose name the shell would take apart unless quoted, or none where
// findmnt names none; without findmnt it is named unknown, not guessed.
TEST(CapabilityProbe, NamesTheFileSystemAsFindmntDoes) {
  ScratchDir dir;
  const std::filesystem::path folder = dir.path() / "it's \"odd\" $HOME `true`; *";
  std::filesystem::create_directory(folder);
  const std::optional<std::string> withoutFindmnt = kiv_test::runInChild(kDeadline, [&] {
    ::setenv("PATH", dir.path().c_str(), 1);
    return kiv_test::fileSystemTypeOf(folder);
  });
  EXPECT_EQ(withoutFindmnt.value_or("(no answer from the child)"), "unknown (no findmnt here)");
  if (std::system("findmnt --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no findmnt here";
  const std::string type = lastTypeFindmntNames(folder);
  EXPECT_EQ(kiv_test::fileSystemTypeOf(folder),
            type.empty() ? "unknown (findmnt names none for " + folder.string() + ")" : type);
}

// The probe for a writable tmpfs, which the listing-order tests skip by,
// finds one exactly where findmnt names the file system at its folder
// tmpfs and this process can make a folder there: a probe that wrongly
// finds none fails here instead of turning those tests into skips.
TEST(CapabilityProbe, FindsAWritableTmpfsAsFindmntAndTheMachineDo) {
  if (std::system("findmnt --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no findmnt here";
  const bool tmpfs = lastTypeFindmntNames(kiv_test::kSharedMemoryFolder) == "tmpfs";
  const std::filesystem::path witness = kiv_test::kSharedMemoryFolder / ("kiv-witness-" + std::to_string(::getpid()));
  std::error_code ignored;
  const bool writable = std::filesystem::create_directory(witness, ignored);
  std::filesystem::remove(witness, ignored);
  const std::optional<std::string> reason = kiv_test::whyNoWritableTmpfs();
  EXPECT_EQ(!reason, tmpfs && writable) << reason.value_or("(a writable tmpfs was found)");
}

// Whether a program written by this file's own calls into a fresh folder
// under `under` runs there (started by posix_spawn, not through a shell).
bool aProgramRunsUnder(const std::filesystem::path& under) {
  std::string folder = (under / "kiv-witness-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return false;
  std::string program = folder + "/witness";  // not const: posix_spawn takes argv as char*
  bool ran = false;
  const int fd = ::open(program.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd >= 0) {
    static constexpr std::string_view kText = "#!/bin/sh\nexit 0\n";
    const bool written = ::write(fd, kText.data(), kText.size()) == static_cast<ssize_t>(kText.size());
    ::close(fd);
    char* const argv[] = {program.data(), nullptr};
    pid_t child = 0;
    int status = 0;
    ran = written && ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) == 0 &&
          ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return ran;
}

// The probe for a folder where programs run, which the stand-in tests skip
// by, finds one exactly where the machine has one, held to the witness
// above: a probe that wrongly finds none fails here instead of turning
// those tests into skips.
TEST(CapabilityProbe, FindsAFolderWhereProgramsRunAsTheMachineDoes) {
  const bool anywhere = aProgramRunsUnder(std::filesystem::temp_directory_path()) ||
                        aProgramRunsUnder(std::filesystem::read_symlink("/proc/self/exe").parent_path());
  std::optional<ScratchDir> dir;
  const std::optional<std::string> reason = kiv_test::makeScratchDirWhereProgramsRun(dir);
  ASSERT_EQ(!reason, anywhere) << reason.value_or("(a folder was found)");
  if (!reason) {
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(aProgramRunsUnder(dir->path())) << dir->path();
  }
}

// What the helper makes of findmnt's answers, whatever the machine's mounts:
// a stand-in findmnt first on PATH logs its arguments and prints what each
// case tells it. Over mounts stacked on one folder findmnt prints a line
// for each, the top one (the one the folder's path reaches) last; a findmnt
// that fails names nothing.
TEST(CapabilityProbe, NamesTheLastTypeFindmntPrintsAndNothingFromAFailure) {
  std::optional<ScratchDir> bin;
  KIV_SKIP_WITHOUT(kiv_test::makeScratchDirWhereProgramsRun(bin));
  const std::string standIn = bin->file("findmnt");
  const std::string arguments = bin->file("arguments");
  ASSERT_TRUE(kiv_test::writeProgram(standIn,
                                     "#!/bin/sh\n"
                                     "printf '%s' \"$*\" > \"$KIV_FINDMNT_ARGUMENTS\"\n"
                                     "printf \"$KIV_FINDMNT_PRINTS\"\n"
                                     "exit \"$KIV_FINDMNT_EXIT\"\n"));
  const std::string folder = "/no such/it's \"odd\" $HOME `true`; *";
  const std::string none = "unknown (findmnt names none for " + folder + ")";
  const struct {
    const char* prints;
    const char* exitCode;
    std::string named;
  } cases[] = {
      {"ext4\\n", "0", "ext4"},
      {"tmpfs\\nramfs\\n", "0", "ramfs"},
      {"", "1", none},
      {"ext4\\n", "1", none},
  };
  for (const auto& [prints, exitCode, named] : cases) {
    std::filesystem::remove(arguments);  // a stand-in that did not run leaves none
    const std::optional<std::string> answer = kiv_test::runInChild(kDeadline, [&] {
      const char* const path = std::getenv("PATH");
      ::setenv("PATH", (bin->path().string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
      ::setenv("KIV_FINDMNT_ARGUMENTS", arguments.c_str(), 1);
      ::setenv("KIV_FINDMNT_PRINTS", prints, 1);
      ::setenv("KIV_FINDMNT_EXIT", exitCode, 1);
      const std::string type = kiv_test::fileSystemTypeOf(folder);
      std::ifstream logged(arguments);
      return type + " | " + std::string(std::istreambuf_iterator<char>(logged), {});
    });
    EXPECT_EQ(answer.value_or("(no answer from the child)"), named + " | -n -o FSTYPE -T " + folder) << prints;
  }
}

}  // namespace
