// UTF-8 paths and whole files on Linux.
//
// The conversions are our own: UTF-8 decoding follows the Unicode "maximal
// subpart" practice that the WHATWG Encoding standard makes normative (each
// ill-formed subsequence becomes one U+FFFD, as Node's TextDecoder does;
// the walk is kiv::utf8::sequenceAt).
// They take and give std::string / std::u16string lengths, so there is no
// 2^31 limit.
//
// Files are opened by their UTF-8 path (Linux paths are bytes, so there is
// no UTF-16 step to lose any of them). Reads use open, fstat and read
// (kiv::fs::readRegularFile); writeFileUtf8 writes with stdio ("wb"); the
// replace functions create their temporary file with open
// (O_CREAT|O_EXCL|O_NOFOLLOW), write it with write, flush it with fsync,
// rename it with std::filesystem::rename and flush the folder. Departures
// from a plain fopen/fread/fwrite round trip, all on failure paths:
//  - reading accepts regular files only, and decides that on the opened
//    file itself: it opens without blocking (a FIFO with no writer would
//    wait for ever) and refuses a FIFO, a device (/dev/zero never ends), a
//    socket and a directory with the read message, before reading a byte;
//  - a read stops at the caller's bound, whatever size the file reports;
//  - a read error part-way, a short write and a failed flush or close are
//    reported with the same messages as a failed open;
//  - after a failed write the partial file is removed when it is the regular
//    file this call opened (created or truncated); devices such as /dev/full
//    are left alone;
//  - a failed rename of a replace raises std::filesystem::filesystem_error
//    with the rename's code, not the write message;
//  - a path holding a zero byte would silently name a shorter path, so the
//    file functions refuse it and exists() reports false.
#include "core/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/bounded_read.h"
#include "core/file_descriptor.h"
#include "core/utf8.h"

namespace kiv::fs {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr const char* kWriteFailure = "无法写入文件: ";

[[noreturn]] void failRead(const std::string& path) {
  throw std::runtime_error(std::string(kReadFailureMessage) + path);
}
[[noreturn]] void failWrite(const std::string& path) { throw std::runtime_error(kWriteFailure + path); }

bool holdsZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Identity of an open file, to recognise it again at its path.
struct FileIdentity {
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
};

FileIdentity identityOf(std::FILE* f) {
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0) return {};
  return {S_ISREG(st.st_mode), st.st_dev, st.st_ino};
}

// Removes `path` only when it still names the regular file we wrote (lstat:
// a symbolic link is never followed into removing something else).
void removeOurPartialFile(const std::string& path, const FileIdentity& ours) {
  if (!ours.regular) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode) && st.st_dev == ours.device && st.st_ino == ours.inode) (void)::unlink(path.c_str());
}

// Writes the whole file at `path`. Every failure after the open removes the
// file this call created or truncated, then raises the write message.
void writeWhole(const std::string& path, const std::string& bytes) {
  if (holdsZeroByte(path)) failWrite(path);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) failWrite(path);
  const FileIdentity identity = identityOf(f);
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = ok && std::fflush(f) == 0;
  // fclose is called whatever happened before; its failure counts too.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    removeOurPartialFile(path, identity);
    failWrite(path);
  }
}

}  // namespace

std::u16string toWide(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Sequence sequence = utf8::sequenceAt(text, i);
    if (sequence.kind == utf8::SequenceKind::kWellFormed) {
      appendUtf16(out, sequence.codePoint);
    } else {
      out.push_back(kReplacement);
    }
    i += sequence.length;
  }
  return out;
}

bool isWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Sequence sequence = utf8::sequenceAt(text, i);
    if (sequence.kind != utf8::SequenceKind::kWellFormed) return false;
    i += sequence.length;
  }
  return true;
}

std::string fromWide(const std::u16string& wide) {
  std::string out;
  out.reserve(wide.size());
  const std::size_t n = wide.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = wide[i];
    if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(wide[i + 1])) {
      const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(wide[i + 1]) - 0xDC00);
      appendUtf8(out, cp);
      ++i;
    } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::string readFileUtf8(const std::string& path, std::uint64_t maxBytes, std::string_view tooLargeMessage) {
  const FileDescriptor file = openForReading(path);
  if (file.get() < 0) failRead(path);
  return readOpenFile(file.get(), path, maxBytes, tooLargeMessage);
}

std::string readOpenFile(int fd, const std::string& path, std::uint64_t maxBytes, std::string_view tooLargeMessage) {
  std::string bytes;
  const ByteConsumer consumer{
      [&](std::uint64_t more) { bytes.reserve(bytes.size() + more); },
      [&](const char* data, std::size_t size) { bytes.append(data, size); },
  };
  switch (readRegularFile(fd, maxBytes, consumer)) {
    case ReadEnd::kComplete:
      return bytes;
    case ReadEnd::kTooLarge:
      throw std::runtime_error(std::string(tooLargeMessage) + path);
    case ReadEnd::kFailed:
      break;
  }
  failRead(path);
}

void writeFileUtf8(const std::string& path, const std::string& bytes) { writeWhole(path, bytes); }

namespace {

// Creates `temporaryPath` new and writes `bytes` to disk; see
// replaceFileUtf8Exclusive for the failures.
void writeNewFileSynced(const std::string& temporaryPath, const std::string& bytes, unsigned mode) {
  if (holdsZeroByte(temporaryPath)) failWrite(temporaryPath);
  const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) {
    // ELOOP: a link stands at the name; like EEXIST, the name is taken.
    if (errno == EEXIST || errno == ELOOP) throw TemporaryNameTaken(kWriteFailure + temporaryPath);
    failWrite(temporaryPath);
  }
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    // O_EXCL made the file ours, so removing it cannot remove another's.
    (void)::unlink(temporaryPath.c_str());
    failWrite(temporaryPath);
  }
}

// Flushes the folder entry of a rename; a failure here cannot undo the
// rename and is not reported.
void syncParentFolder(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  (void)::close(fd);
}

std::string utcStampWithMillis() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &parts);
  std::snprintf(stamp + n, sizeof stamp - n, "%03dZ", static_cast<int>(millis % 1000));
  return stamp;
}

// Renames `from` to `to` unless `to` exists. Where the file system has no
// RENAME_NOREPLACE (EINVAL), a hard link plus unlink gives the same
// guarantee. Returns 0 or the errno of the failure.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

void replaceFileUtf8Exclusive(const std::string& path, const std::string& bytes, const std::string& temporaryPath,
                              unsigned mode, FailedRemoval onFailedRemoval,
                              const std::function<void()>& beforeRename) {
  writeNewFileSynced(temporaryPath, bytes, mode);
  if (beforeRename) {
    try {
      beforeRename();
    } catch (...) {
      (void)::unlink(temporaryPath.c_str());
      throw;
    }
  }
  const std::filesystem::path from = pathFromUtf8(temporaryPath);
  const std::filesystem::path to = pathFromUtf8(path);
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) {
    // unlink, not remove: the name held our regular file, and a folder put
    // in its place since is not ours to remove. A file already gone counts
    // as removed, as it does for std::filesystem::remove.
    const int removal = ::unlink(temporaryPath.c_str()) == 0 ? 0 : errno;
    if (removal != 0 && removal != ENOENT && onFailedRemoval == FailedRemoval::kRaiseRemovalError) {
      throw std::filesystem::filesystem_error("cannot remove", from, std::error_code(removal, std::generic_category()));
    }
    throw std::filesystem::filesystem_error("rename", from, to, ec);
  }
  syncParentFolder(to);
}

void replaceFileUtf8FixedTemporary(const std::string& path, const std::string& bytes,
                                   const std::string& temporaryPath, unsigned mode) {
  try {
    replaceFileUtf8Exclusive(path, bytes, temporaryPath, mode);
    return;
  } catch (const TemporaryNameTaken&) {
  }
  // unlink removes a file or a link itself and refuses a folder (EISDIR),
  // which no write of ours leaves behind. A leftover already gone (another
  // writer's cleanup) counts as removed, as it does for
  // std::filesystem::remove.
  if (::unlink(temporaryPath.c_str()) != 0 && errno != ENOENT) failWrite(temporaryPath);
  replaceFileUtf8Exclusive(path, bytes, temporaryPath, mode);
}

std::string moveAsideCorrupt(const std::string& path) {
  struct stat st {};
  if (path.empty() || holdsZeroByte(path) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  const std::string base = path + ".corrupt-" + utcStampWithMillis();
  // Each taken name costs one system call; the bound only stops a folder
  // crowded by some other writer from looping for ever.
  constexpr int kMaxSuffix = 100000;
  int failure = 0;
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    const std::string target = suffix == 0 ? base : base + "-" + std::to_string(suffix);
    failure = renameNoReplace(path, target);
    if (failure == 0) return target;
    if (failure != EEXIST) break;
  }
  throw std::filesystem::filesystem_error("move aside", pathFromUtf8(path),
                                          std::error_code(failure, std::generic_category()));
}

std::filesystem::path pathFromUtf8(const std::string& text) { return std::filesystem::path(text); }

std::string pathToUtf8(const std::filesystem::path& path) { return path.generic_string(); }

bool exists(const std::string& path) {
  if (path.empty() || holdsZeroByte(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> utf8Args() {
  std::vector<std::string> args;
  std::string raw;
  try {
    raw = readFileUtf8("/proc/self/cmdline");
  } catch (const std::runtime_error&) {
    return args;
  }
  // Each argument is terminated by a zero byte.
  std::size_t start = 0;
  while (start < raw.size()) {
    const std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) {
      args.push_back(raw.substr(start));
      break;
    }
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace kiv::fs
