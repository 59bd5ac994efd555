// Whole-file reads with an end: kiv::fs::readRegularFile itself, and the
// readers built on it (kiv::fs::readFileUtf8 with a bound, kiv::sha256FileHex).
//
// Files that yield more than they report are made three ways: a regular file
// that the test lengthens while it is being read (through the consumer's
// calls, so at a chosen point of the read); the command line of a process
// started here with many arguments (/proc/PID/cmdline reports 0 bytes and
// yields them all, longer than one read chunk and stable); and
// /proc/self/pagemap, which reports 0 bytes and yields some 256 GiB. Files
// that yield fewer are a regular file the test cuts short the same way, and
// a sysfs attribute. Calls
// that could run long or hold much memory run in a forked child with a
// deadline, which measures its own peak memory around the call.
#include "core/bounded_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/file_sha256.h"
#include "core/fs.h"
#include "core/sha256.h"
#include "tests/cpp/capabilities.h"
#include "tests/cpp/child_process.h"
#include "tests/cpp/refusal.h"
#include "tests/cpp/scratch_dir.h"

extern char** environ;

namespace {

using kiv::fs::ReadEnd;
using kiv_test::failure;
using kiv_test::ScratchDir;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
constexpr const char* kTooLarge = "过大: ";
constexpr auto kDeadline = std::chrono::seconds(60);
const std::string kPagemap = "/proc/self/pagemap";

std::string readBounded(const std::string& path, std::uint64_t maxBytes) {
  return kiv::fs::readFileUtf8(path, maxBytes, kTooLarge);
}

// What a consumer was handed: the bytes, and each size announced in turn.
struct Record {
  std::string bytes;
  std::vector<std::uint64_t> expected;
};

kiv::fs::ByteConsumer recordInto(Record& record, const std::function<void()>& onFirstTake = {}) {
  return {[&record](std::uint64_t more) { record.expected.push_back(more); },
          [&record, onFirstTake](const char* data, std::size_t size) {
            if (record.bytes.empty() && onFirstTake) onFirstTake();
            record.bytes.append(data, size);
          }};
}

// A process whose command line is "sleep", "3600" and `zeros` arguments
// "0" (GNU sleep adds its arguments up), killed when the object ends.
class LongCommandLine {
 public:
  explicit LongCommandLine(std::size_t zeros) {
    std::vector<std::string> words{"sleep", "3600"};
    words.resize(words.size() + zeros, "0");
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
      text_ += word;
      text_.push_back('\0');
    }
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~LongCommandLine() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  LongCommandLine(const LongCommandLine&) = delete;
  LongCommandLine& operator=(const LongCommandLine&) = delete;

  // Whether the process runs with its command line in place: posix_spawn
  // may return before the new program's arguments are set up.
  bool started() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      std::ifstream file(path(), std::ios::binary);
      if (std::string(std::istreambuf_iterator<char>(file), {}) == text_) return true;
      ::usleep(1000);
    }
    return false;
  }
  std::string path() const { return "/proc/" + std::to_string(pid_) + "/cmdline"; }
  // What the file yields: each argument followed by a zero byte.
  const std::string& text() const { return text_; }

 private:
  pid_t pid_ = -1;
  std::string text_;
};

// A field of /proc/self/status in KiB, read without the code under test.
std::uint64_t statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

// How far `call` raised this process's resident memory at its peak, in
// bytes. The peak is first reset to the present size where the system lets
// it be; where it does not, an earlier peak counts against the call, so the
// figure is never below the truth.
std::uint64_t peakGrowthBytes(const std::function<void()>& call) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::uint64_t before = statusKiB("VmRSS");
  call();
  const std::uint64_t peak = statusKiB("VmHWM");
  return peak > before ? (peak - before) * 1024 : 0;
}

// A call's message and its peak growth, measured in a child with a deadline:
// "message|growth" or "(no answer within the deadline)".
std::string inChild(const std::function<void()>& call) {
  const std::optional<std::string> answer = kiv_test::runInChild(kDeadline, [&] {
    std::string said;
    const std::uint64_t growth = peakGrowthBytes([&] { said = failure(call); });
    return said + "|" + std::to_string(growth);
  });
  return answer ? *answer : "(no answer within the deadline)";
}

// The message part of inChild's answer, and whether its growth stayed
// below 64 MiB.
void expectEndedSmall(const std::string& answer, const std::string& wanted) {
  const std::size_t bar = answer.rfind('|');
  ASSERT_NE(bar, std::string::npos) << answer;
  EXPECT_EQ(answer.substr(0, bar), wanted);
  EXPECT_LT(std::stoull(answer.substr(bar + 1)), 64 * kMiB) << wanted;
}

// A file of `size` bytes that holds none: false when the file system
// refuses so large a file.
bool makeSparse(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool made = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  return made;
}

TEST(BoundedRead, ARegularFileIsReadUpToItsBoundAndNoFurther) {
  ScratchDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537},
                                 std::size_t{200000}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 256);
    const std::string path = dir.file(std::to_string(size) + ".bin");
    kiv::fs::writeFileUtf8(path, bytes);
    EXPECT_EQ(readBounded(path, size), bytes) << size;
    EXPECT_EQ(readBounded(path, size + 1), bytes) << size;
    EXPECT_EQ(kiv::sha256FileHex(path, size), kiv::sha256Hex(bytes.data(), bytes.size())) << size;
    if (size == 0) continue;
    EXPECT_EQ(failure([&] { readBounded(path, size - 1); }), kTooLarge + path);
    EXPECT_EQ(failure([&] { kiv::fs::readFileUtf8(path, size - 1); }), "无法读取文件: " + path);
    EXPECT_EQ(failure([&] { kiv::sha256FileHex(path, size - 1); }), "无法读取文件: " + path);
  }
}

// Bytes past the reported size are only counted until the file has shown
// that it ends within the bound; then the file is wound back and they are
// handed on, announced by their size. The file grows either between its size
// check and its first read (when the reported size is announced) or after
// its first read (when the first bytes are taken): a first read that asked
// for more than the reported size would hand the new bytes on unchecked.
TEST(BoundedRead, BytesPastTheReportedSizeAreKeptOnlyOnceTheFileEndsWithinTheBound) {
  ScratchDir dir;
  const std::string path = dir.file("growing.log");
  const std::string head(100, 'h');
  const std::string tail(200000, 't');
  struct Case {
    std::uint64_t maxBytes;
    ReadEnd end;
    std::string handedOn;
    std::vector<std::uint64_t> expected;
  };
  const Case cases[] = {
      {head.size() + tail.size(), ReadEnd::kComplete, head + tail, {head.size(), tail.size()}},
      {head.size() + tail.size() - 1, ReadEnd::kTooLarge, head, {head.size()}},
      {head.size(), ReadEnd::kTooLarge, head, {head.size()}},
  };
  for (const bool beforeFirstRead : {true, false}) {
    for (const Case& c : cases) {
      const std::string what = std::to_string(c.maxBytes) + (beforeFirstRead ? ", before" : ", after");
      kiv::fs::writeFileUtf8(path, head);
      const kiv::fs::FileDescriptor file = kiv::fs::openForReading(path);
      ASSERT_GE(file.get(), 0);
      // The file reports 100 bytes; by the time they are read (or once they
      // are) it holds more.
      bool lengthened = false;
      const auto lengthen = [&] {
        if (std::exchange(lengthened, true)) return;
        std::ofstream(path, std::ios::binary | std::ios::app) << tail;
      };
      Record record;
      kiv::fs::ByteConsumer consumer = recordInto(record, beforeFirstRead ? std::function<void()>() : lengthen);
      if (beforeFirstRead) {
        consumer.expect = [&](std::uint64_t more) {
          record.expected.push_back(more);
          lengthen();
        };
      }
      EXPECT_EQ(kiv::fs::readRegularFile(file.get(), c.maxBytes, consumer), c.end) << what;
      EXPECT_EQ(record.bytes, c.handedOn) << what;
      EXPECT_EQ(record.expected, c.expected) << what;
    }
  }
}

// A file that grows again between counting and keeping still stops at the
// bound.
TEST(BoundedRead, TheBoundHoldsWhenTheFileGrowsBetweenThePasses) {
  ScratchDir dir;
  const std::string path = dir.file("growing.log");
  // Each announcement lengthens the file by 1,000 bytes: it reports 0,
  // yields 1,000 while counted and 2,000 once wound back.
  const auto readGrowing = [&](std::uint64_t maxBytes, Record& record) {
    kiv::fs::writeFileUtf8(path, "");
    const kiv::fs::FileDescriptor file = kiv::fs::openForReading(path);
    kiv::fs::ByteConsumer consumer = recordInto(record);
    consumer.expect = [&](std::uint64_t more) {
      record.expected.push_back(more);
      std::ofstream(path, std::ios::binary | std::ios::app) << std::string(1000, 'x');
    };
    return kiv::fs::readRegularFile(file.get(), maxBytes, consumer);
  };
  Record cut;
  EXPECT_EQ(readGrowing(1500, cut), ReadEnd::kTooLarge);
  EXPECT_EQ(cut.expected, (std::vector<std::uint64_t>{0, 1000}));
  EXPECT_EQ(cut.bytes, "");
  Record whole;
  EXPECT_EQ(readGrowing(2000, whole), ReadEnd::kComplete);
  EXPECT_EQ(whole.expected, (std::vector<std::uint64_t>{0, 1000}));
  EXPECT_EQ(whole.bytes, std::string(2000, 'x'));
}

// A file that yields fewer bytes than it reports is read whole: a file cut
// short between its size check and its first read, and a sysfs attribute,
// which reports more than it holds (a page) and yields a line. The reads
// run in a child with a deadline, since a reader that waits for the
// reported bytes would never end.
TEST(BoundedRead, AFileCutShortBeforeItsFirstReadIsReadWhole) {
  ScratchDir dir;
  const std::string path = dir.file("shrinking.log");
  kiv::fs::writeFileUtf8(path, std::string(70000, 'x'));
  const std::optional<std::string> answer = kiv_test::runInChild(kDeadline, [&]() -> std::string {
    const kiv::fs::FileDescriptor file = kiv::fs::openForReading(path);
    if (file.get() < 0) return "no open";
    Record record;
    kiv::fs::ByteConsumer consumer = recordInto(record);
    consumer.expect = [&](std::uint64_t more) {
      record.expected.push_back(more);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << "cut short";
    };
    const bool complete = kiv::fs::readRegularFile(file.get(), 70000, consumer) == ReadEnd::kComplete;
    std::string expected;
    for (const std::uint64_t more : record.expected) expected += std::to_string(more) + " ";
    return std::string(complete ? "complete" : "not complete") + "|" + record.bytes + "|" + expected;
  });
  ASSERT_TRUE(answer.has_value()) << "no answer within the deadline";
  EXPECT_EQ(*answer, "complete|cut short|70000 ");
}

// The attribute's bytes are compared with what std::ifstream reads.
TEST(BoundedRead, ASysfsAttributeThatReportsMoreThanItHoldsIsReadWhole) {
  const std::string attribute = "/sys/devices/system/cpu/online";
  std::ifstream independent(attribute, std::ios::binary);
  if (!independent) GTEST_SKIP() << "no " << attribute << " to read here: " << std::strerror(errno);
  const std::string text(std::istreambuf_iterator<char>(independent), {});
  const std::uint64_t reported = std::filesystem::file_size(attribute);
  if (reported <= text.size()) {
    GTEST_SKIP() << attribute << " reports " << reported << " bytes and yields " << text.size() << " here";
  }
  const std::optional<std::string> answer = kiv_test::runInChild(kDeadline, [&]() -> std::string {
    const auto same = [&](const std::string& read) { return read == text ? "same" : "differs: " + read; };
    return same(kiv::fs::readFileUtf8(attribute)) + "|" + same(readBounded(attribute, reported)) + "|" +
           (kiv::sha256FileHex(attribute, reported) == kiv::sha256Hex(text.data(), text.size()) ? "same" : "differs");
  });
  ASSERT_TRUE(answer.has_value()) << "no answer within the deadline";
  EXPECT_EQ(*answer, "same|same|same");
}

TEST(BoundedRead, AFileThatReportsNoSizeIsReadToItsEndWithinTheBound) {
  for (const std::size_t zeros : {std::size_t{0}, std::size_t{60000}}) {
    const LongCommandLine process(zeros);
    ASSERT_TRUE(process.started()) << "sleep did not start with its command line";
    const std::string path = process.path();
    const std::string& text = process.text();
    EXPECT_EQ(kiv::fs::readFileUtf8(path), text) << zeros;
    EXPECT_EQ(readBounded(path, text.size()), text) << zeros;
    EXPECT_EQ(readBounded(path, 512 * kMiB), text) << zeros;
    EXPECT_EQ(failure([&] { readBounded(path, text.size() - 1); }), kTooLarge + path);
    EXPECT_EQ(failure([&] { readBounded(path, 0); }), kTooLarge + path);
    EXPECT_EQ(kiv::sha256FileHex(path, text.size()), kiv::sha256Hex(text.data(), text.size())) << zeros;
    EXPECT_EQ(failure([&] { kiv::sha256FileHex(path, text.size() - 1); }), "无法读取文件: " + path);
  }
}

// Where the file cannot be wound back, its bytes are handed on as they come,
// still no further than the bound. Seeking is refused in a child by a
// system-call filter.
TEST(BoundedRead, AFileThatCannotSeekIsHandedOnAsItComesUpToTheBound) {
  KIV_SKIP_WITHOUT(kiv_test::whySystemCallsCannotBeFiltered());
  const LongCommandLine process(60000);
  ASSERT_TRUE(process.started()) << "sleep did not start with its command line";
  const std::string path = process.path();
  const std::string& text = process.text();
  const std::optional<std::string> answer = kiv_test::runInChild(kDeadline, [&]() -> std::string {
    if (!kiv_test::refuseCallsFromNowOn({__NR_lseek}, ESPIPE)) return "no filter";
    const kiv::fs::FileDescriptor probe = kiv::fs::openForReading(path);
    if (::lseek(probe.get(), 0, SEEK_CUR) >= 0 || errno != ESPIPE) return "seeking still works";
    const std::string whole = readBounded(path, text.size()) == text ? "whole" : "differs";
    return whole + ", " + failure([&] { readBounded(path, text.size() - 1); });
  });
  ASSERT_TRUE(answer.has_value()) << "no answer within the deadline";
  EXPECT_EQ(*answer, "whole, " + std::string(kTooLarge) + path);
}

// /proc/self/pagemap reports 0 bytes and yields some 256 GiB: each reader
// stops at its bound within seconds, without holding what it counted.
TEST(BoundedRead, AnEndlessFileStopsAtTheBoundWithoutFillingMemory) {
  expectEndedSmall(inChild([] { readBounded(kPagemap, 512 * kMiB); }), kTooLarge + kPagemap);
  expectEndedSmall(inChild([] { kiv::fs::readFileUtf8(kPagemap, 64 * kMiB); }), "无法读取文件: " + kPagemap);
  expectEndedSmall(inChild([] { kiv::sha256FileHex(kPagemap, 2048 * kMiB); }), "无法读取文件: " + kPagemap);
}

// A sparse file reports a size it does not hold: past the bound, it fails
// before a byte is read.
TEST(BoundedRead, AFileReportingMoreThanTheBoundFailsBeforeReading) {
  ScratchDir dir;
  const std::string path = dir.file("sparse.csv");
  if (!makeSparse(path, kTiB)) GTEST_SKIP() << "the file system refuses a 1 TiB sparse file";
  expectEndedSmall(inChild([&] { readBounded(path, 512 * kMiB); }), kTooLarge + path);
  expectEndedSmall(inChild([&] { kiv::sha256FileHex(path, 2048 * kMiB); }), "无法读取文件: " + path);
  const kiv::fs::FileDescriptor file = kiv::fs::openForReading(path);
  ASSERT_GE(file.get(), 0);
  Record record;
  EXPECT_EQ(kiv::fs::readRegularFile(file.get(), 64 * kMiB, recordInto(record)), ReadEnd::kTooLarge);
  EXPECT_TRUE(record.expected.empty());
  EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 0) << "a byte was read";
}

TEST(BoundedRead, OnlyRegularFilesAreRead) {
  ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.path().string(), std::string("/dev/zero")}) {
    const kiv::fs::FileDescriptor file = kiv::fs::openForReading(path);
    ASSERT_GE(file.get(), 0) << path;
    Record record;
    EXPECT_EQ(kiv::fs::readRegularFile(file.get(), kiv::fs::kNoBound, recordInto(record)), ReadEnd::kFailed) << path;
    EXPECT_EQ(record.bytes, "") << path;
    EXPECT_EQ(failure([&] { kiv::sha256FileHex(path, kiv::fs::kNoBound); }), "无法读取文件: " + path);
  }
  EXPECT_LT(kiv::fs::openForReading(std::string("/etc/hostname\0x", 15)).get(), 0);
}

}  // namespace
