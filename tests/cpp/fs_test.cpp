// kiv::fs: UTF-8/UTF-16 conversion, whole-file reading and writing, the
// replace-whole-file helper, existence and paths. The conversions are also
// compared with Node's own decoder on random input (tests/js/utf16-oracle).
#include "core/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/cpp/capabilities.h"
#include "tests/cpp/child_process.h"
#include "tests/cpp/process_limits.h"
#include "tests/cpp/scratch_dir.h"

namespace {

using kiv_test::Deadline;
using kiv_test::FileSizeLimit;
using kiv_test::ScratchDir;
namespace stdfs = std::filesystem;
constexpr kiv::fs::FailedRemoval kRenameError = kiv::fs::FailedRemoval::kRaiseRenameError;

std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

// Bytes 0..255 repeated: every byte value, zero bytes included.
std::string patternBytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

TEST(FsConvert, Utf8ToUtf16FollowsTheReplacementRules) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"\xFF", u"\uFFFD"},
      {std::string("a\0z", 3), std::u16string(u"a\0z", 3)},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"中文"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xE4\xB8", u"\uFFFD"},                                  // truncated: one replacement
      {"\xE4\xB8" "a", u"\uFFFD" "a"},                          // the breaking byte starts anew
      {"\xC0\x80", u"\uFFFD\uFFFD"},                            // overlong lead is no lead
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},                  // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},                  // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},        // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\x80\xBF", u"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(kiv::fs::toWide(c.utf8), c.utf16) << "input bytes: " << c.utf8.size();
}

TEST(FsConvert, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  EXPECT_EQ(kiv::fs::fromWide(u""), "");
  EXPECT_EQ(kiv::fs::fromWide(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(kiv::fs::fromWide(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
  EXPECT_EQ(kiv::fs::fromWide(std::u16string({char16_t(0xD83D), u'a'})), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(kiv::fs::fromWide(u"\U0001F600中a"), "\xF0\x9F\x98\x80\xE4\xB8\xAD" "a");
}

TEST(FsFiles, RoundTripIsByteExact) {
  ScratchDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
    const std::string path = dir.file(std::to_string(size) + ".bin");
    const std::string bytes = patternBytes(size);
    kiv::fs::writeFileUtf8(path, bytes);
    EXPECT_EQ(stdfs::file_size(path), size);
    EXPECT_EQ(kiv::fs::readFileUtf8(path), bytes) << size;
  }
  // No conversion: a byte order mark and CR LF come back as they were.
  const std::string text = "\xEF\xBB\xBFline1\r\nline2\r\n";
  kiv::fs::writeFileUtf8(dir.file("t.txt"), text);
  EXPECT_EQ(kiv::fs::readFileUtf8(dir.file("t.txt")), text);
}

TEST(FsFiles, OverwritingALongerFileLeavesExactlyTheNewBytes) {
  ScratchDir dir;
  const std::string path = dir.file("a.txt");
  kiv::fs::writeFileUtf8(path, std::string(1000, 'x'));
  kiv::fs::writeFileUtf8(path, "new");
  EXPECT_EQ(kiv::fs::readFileUtf8(path), "new");
  kiv::fs::writeFileUtf8(path, "");
  EXPECT_EQ(stdfs::file_size(path), 0u);
}

TEST(FsFiles, UnreadablePathsRaiseTheReadMessage) {
  ScratchDir dir;
  const std::string missing = dir.file("缺失.txt");
  const std::string directory = dir.path().string();
  const std::string withZero = std::string("/etc/hostname\0x", 15);
  EXPECT_EQ(message([&] { kiv::fs::readFileUtf8(missing); }), "无法读取文件: " + missing);
  EXPECT_EQ(message([&] { kiv::fs::readFileUtf8(directory); }), "无法读取文件: " + directory);
  // Opens, but every read fails (EIO): an error is not the end of the file.
  EXPECT_EQ(message([] { kiv::fs::readFileUtf8("/proc/self/mem"); }), "无法读取文件: /proc/self/mem");
  // The message is a C string: it ends where the path's zero byte was.
  EXPECT_EQ(message([&] { kiv::fs::readFileUtf8(withZero); }), "无法读取文件: /etc/hostname");
}

// A FIFO without a writer would block the read for ever, and /dev/zero
// never ends: only regular files are read, decided without waiting.
TEST(FsFiles, OnlyRegularFilesAreReadAndNothingElseBlocks) {
  ScratchDir dir;
  const std::string fifo = dir.file("points.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string toZero = dir.file("zero.kml");
  stdfs::create_symlink("/dev/zero", toZero);
  const std::string toFifo = dir.file("pipe.gpx");
  stdfs::create_symlink(fifo, toFifo);
  const Deadline deadline(10);
  for (const std::string& path : {fifo, toZero, toFifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    EXPECT_EQ(message([&] { kiv::fs::readFileUtf8(path); }), "无法读取文件: " + path);
  }
  // A link to a regular file is read through it; files under /proc report
  // a size of 0 and are still read to their end.
  kiv::fs::writeFileUtf8(dir.file("real.csv"), "a,b\n");
  stdfs::create_symlink(dir.file("real.csv"), dir.file("link.csv"));
  EXPECT_EQ(kiv::fs::readFileUtf8(dir.file("link.csv")), "a,b\n");
  EXPECT_EQ(kiv::fs::readFileUtf8("/proc/self/status").rfind("Name:", 0), 0u);
}

TEST(FsFiles, UnwritablePathsRaiseTheWriteMessage) {
  ScratchDir dir;
  const std::string inMissingDir = dir.file("no/such/dir/a.txt");
  const std::string directory = dir.path().string();
  EXPECT_EQ(message([&] { kiv::fs::writeFileUtf8(inMissingDir, "x"); }), "无法写入文件: " + inMissingDir);
  EXPECT_EQ(message([&] { kiv::fs::writeFileUtf8(directory, "x"); }), "无法写入文件: " + directory);
  // A zero byte would otherwise silently write the file "a".
  const std::string withZero = dir.file("a") + std::string("\0.bak", 5);
  EXPECT_EQ(message([&] { kiv::fs::writeFileUtf8(withZero, "x"); }), "无法写入文件: " + dir.file("a"));
  EXPECT_FALSE(stdfs::exists(dir.file("a")));
}

TEST(FsFiles, AFullDeviceRaisesTheWriteMessageAndStaysInPlace) {
  if (!stdfs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(message([] { kiv::fs::writeFileUtf8("/dev/full", "some bytes"); }), "无法写入文件: /dev/full");
  EXPECT_TRUE(stdfs::is_character_file("/dev/full"));
}

TEST(FsFiles, AFailedWriteRemovesThePartialFile) {
  ScratchDir dir;
  const std::string created = dir.file("new.bin");
  const std::string truncated = dir.file("old.bin");
  kiv::fs::writeFileUtf8(truncated, "previous content");
  {
    FileSizeLimit limit(4096);
    EXPECT_EQ(message([&] { kiv::fs::writeFileUtf8(created, patternBytes(100000)); }),
              "无法写入文件: " + created);
    EXPECT_EQ(message([&] { kiv::fs::writeFileUtf8(truncated, patternBytes(100000)); }),
              "无法写入文件: " + truncated);
  }
  EXPECT_FALSE(stdfs::exists(created));
  EXPECT_FALSE(stdfs::exists(truncated));
}

TEST(FsReplace, TheHookRunsOnceTheTemporaryFileIsCompleteAndCanStopTheRename) {
  ScratchDir dir;
  const std::string target = dir.file("memory.json");
  const std::string temporary = target + ".tmp-7";
  kiv::fs::writeFileUtf8(target, "old");
  int calls = 0;
  kiv::fs::replaceFileUtf8Exclusive(target, "new", temporary, 0600, kRenameError, [&] {
    ++calls;
    EXPECT_EQ(kiv::fs::readFileUtf8(temporary), "new");
    EXPECT_EQ(kiv::fs::readFileUtf8(target), "old");
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(kiv::fs::readFileUtf8(target), "new");
  EXPECT_FALSE(stdfs::exists(temporary));

  // A hook that throws: nothing is renamed and the temporary file goes.
  EXPECT_EQ(message([&] {
              kiv::fs::replaceFileUtf8Exclusive(target, "newer", temporary, 0600, kRenameError,
                                                [] { throw std::runtime_error("stop"); });
            }),
            "stop");
  EXPECT_EQ(kiv::fs::readFileUtf8(target), "new");
  EXPECT_FALSE(stdfs::exists(temporary));

  // A temporary file that cannot be written never reaches the hook.
  {
    FileSizeLimit limit(4096);
    EXPECT_EQ(message([&] {
                kiv::fs::replaceFileUtf8Exclusive(target, patternBytes(100000), temporary, 0600, kRenameError,
                                                  [&] { ++calls; });
              }),
              "无法写入文件: " + temporary);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(kiv::fs::readFileUtf8(target), "new");
  EXPECT_FALSE(stdfs::exists(temporary));
}

// The rename fails (a folder holding a file stands at the target) and the
// removal of the temporary file is refused too (a child whose removals all
// fail): by default the rename's error is raised; asked for, the removal's.
TEST(FsReplace, AFailedRemovalAfterAFailedRenameIsRaisedOnlyWhenAskedFor) {
  KIV_SKIP_WITHOUT(kiv_test::whySystemCallsCannotBeFiltered());
  ScratchDir dir;
  const std::string target = dir.file("busy");
  stdfs::create_directories(target + "/inside");
  const auto replaceInChild = [&](const std::string& temporary, kiv::fs::FailedRemoval onFailedRemoval) {
    return kiv_test::runInChild(std::chrono::seconds(20), [&] {
      if (!kiv_test::refuseRemovalsFromNowOn()) return std::string("no filter");
      return message([&] { kiv::fs::replaceFileUtf8Exclusive(target, "x", temporary, 0600, onFailedRemoval); });
    });
  };
  const std::error_code renameCode(EISDIR, std::generic_category());
  const std::error_code refused(EACCES, std::generic_category());

  const std::string keptBack = target + ".tmp-1";
  EXPECT_EQ(replaceInChild(keptBack, kiv::fs::FailedRemoval::kRaiseRenameError),
            stdfs::filesystem_error("rename", keptBack, target, renameCode).what());
  EXPECT_EQ(kiv::fs::readFileUtf8(keptBack), "x");

  const std::string raised = target + ".tmp-2";
  EXPECT_EQ(replaceInChild(raised, kiv::fs::FailedRemoval::kRaiseRemovalError),
            stdfs::filesystem_error("cannot remove", raised, refused).what());
  EXPECT_EQ(kiv::fs::readFileUtf8(raised), "x");
  EXPECT_TRUE(stdfs::is_directory(target + "/inside"));
}

TEST(FsPaths, ExistsSeesFilesAndDirectoriesOnly) {
  ScratchDir dir;
  kiv::fs::writeFileUtf8(dir.file("f"), "");
  EXPECT_TRUE(kiv::fs::exists(dir.file("f")));
  EXPECT_TRUE(kiv::fs::exists(dir.path().string()));
  EXPECT_FALSE(kiv::fs::exists(dir.file("missing")));
  EXPECT_FALSE(kiv::fs::exists(""));
  EXPECT_FALSE(kiv::fs::exists(dir.file("f") + std::string("\0x", 2)));
}

TEST(FsPaths, Utf8PathsSurviveTheRoundTrip) {
  const std::string chinese = "/数据/项目 一/测量.db";
  EXPECT_EQ(kiv::fs::pathToUtf8(kiv::fs::pathFromUtf8(chinese)), chinese);
  EXPECT_EQ(kiv::fs::pathToUtf8(kiv::fs::pathFromUtf8("a//b///c")), "a/b/c");
  // The backslash is an ordinary byte of a name on Linux.
  EXPECT_EQ(kiv::fs::pathFromUtf8("a\\b").filename().string(), "a\\b");

  ScratchDir dir;
  const std::string file = dir.file("测量 数据.txt");
  kiv::fs::writeFileUtf8(file, "ok");
  EXPECT_TRUE(stdfs::exists(kiv::fs::pathFromUtf8(file)));
  EXPECT_EQ(kiv::fs::readFileUtf8(kiv::fs::pathToUtf8(kiv::fs::pathFromUtf8(file))), "ok");
}

TEST(FsArgs, CommandLineStartsWithTheProgram) {
  const std::vector<std::string> args = kiv::fs::utf8Args();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(stdfs::path(args[0]).filename(), stdfs::read_symlink("/proc/self/exe").filename());
}

}  // namespace
