// UTF-8 paths and whole files: the one place where the kernel's UTF-8 texts
// meet the platform's file interface.
//
// Every text in the kernel is a UTF-8 byte string that nothing validates on
// its way in; a caller that must refuse ill-formed text tests it with
// isWellFormedUtf8.
// UTF-16 (16-bit units, char16_t) is for code that needs UTF-16 code units;
// on Linux files and databases are opened by their UTF-8 bytes directly.
// File contents are byte strings read and written without any conversion
// (binary mode, no BOM handling).
//
// Reads go through open, fstat and read (core/bounded_read.h): regular files
// only, without ever blocking, and never past the bound a caller gives.
// writeFileUtf8 writes in place through stdio; the two replace functions
// write a new temporary file with open, write and fsync and rename it over
// the target.
//
// Failures: the conversions never throw; invalid input becomes U+FFFD. The
// file functions throw std::runtime_error with "无法读取文件: " or
// "无法写入文件: " followed by the path (a bounded read may name its own
// message for a file past its bound), and beside it:
//  - TemporaryNameTaken, a std::runtime_error, when the temporary name of
//    replaceFileUtf8Exclusive is taken;
//  - std::filesystem::filesystem_error when a replace's rename, or
//    moveAsideCorrupt's move, fails;
//  - whatever the `beforeRename` of replaceFileUtf8Exclusive throws;
//  - std::bad_alloc or std::length_error when memory runs out, as an
//    unbounded read of a vast file makes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::fs {

// UTF-8 to UTF-16. Each maximal ill-formed subsequence of the input (a
// stray continuation byte, a truncated sequence, an overlong form, an
// encoded surrogate, a value above U+10FFFF) becomes one U+FFFD; nothing is
// dropped. Agrees with the WHATWG decoder (Node's TextDecoder).
std::u16string toWide(const std::string& text);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD (EF BF BD).
std::string fromWide(const std::u16string& wide);

// Whether `text` is well-formed UTF-8 (Unicode Table 3-7): true exactly when
// toWide finds no ill-formed subsequence in it. Overlong forms (C0 80,
// E0 80 AE), encoded surrogates, values above U+10FFFF, stray continuation
// bytes and cut sequences make it false; a zero byte is well-formed.
bool isWellFormedUtf8(std::string_view text);

// What a failed read raises, followed by the path.
inline constexpr std::string_view kReadFailureMessage = "无法读取文件: ";

// No bound on a whole-file read.
inline constexpr std::uint64_t kNoBound = std::numeric_limits<std::uint64_t>::max();

// The whole file as bytes, read by readRegularFile (core/bounded_read.h).
// Only a regular file (or a link to one) is read: the open never blocks,
// and a FIFO, a device, a socket or a directory fails at once, before any
// byte is read. A missing file, anything that cannot be opened for reading
// or is no regular file, and a read error part-way all raise
// kReadFailureMessage + path. A file that holds more than `maxBytes` bytes
// raises tooLargeMessage + path: at once when it reports such a size, and
// otherwise once it has yielded that many, without keeping what it yielded
// past its reported size; files under /proc, which report 0 bytes, are
// still read to their end within the bound.
std::string readFileUtf8(const std::string& path, std::uint64_t maxBytes = kNoBound,
                         std::string_view tooLargeMessage = kReadFailureMessage);

// readFileUtf8 of a file the caller has opened itself (at its start, as
// opened), such as one it checked before reading; `path` names it in the
// messages.
std::string readOpenFile(int fd, const std::string& path, std::uint64_t maxBytes,
                         std::string_view tooLargeMessage = kReadFailureMessage);

// Writes `bytes` as the whole file in place (created, or truncated first).
// A failed open, a short write and a failed flush or close raise
// "无法写入文件: " + path; a regular file this call created or truncated is
// then removed, so no partial file is left behind (devices and other special
// files are never removed).
void writeFileUtf8(const std::string& path, const std::string& bytes);

// Thrown by replaceFileUtf8Exclusive when its temporary name is already
// taken (by a file, or by a link, which is never followed): the caller draws
// another name. The message is "无法写入文件: " + the temporary path.
class TemporaryNameTaken : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which error replaceFileUtf8Exclusive raises when its rename fails and the
// temporary file cannot be removed either.
enum class FailedRemoval {
  // The rename's error; the removal's failure is not reported.
  kRaiseRenameError,
  // The removal's error, as std::filesystem::remove raises it ("cannot
  // remove", the temporary path and the removal's code).
  kRaiseRemovalError,
};

// Replaces the file at `path` whole, so that a reader sees either the
// previous file or the complete new one: `bytes` go to `temporaryPath`, a
// sibling the caller names, whose name other writers may share (a random
// suffix). The temporary file is created new, with
// O_CREAT|O_EXCL|O_NOFOLLOW and permission bits `mode`, so an existing file
// or a planted link is never written through. A taken name throws
// TemporaryNameTaken; any other failure to create or write it removes it and
// raises "无法写入文件: " + temporaryPath. The data is flushed to disk, the
// file renamed over `path` (a failed rename removes the temporary file and
// throws std::filesystem::filesystem_error with the rename's code, or the
// removal's error when that fails too and `onFailedRemoval` asks for it),
// and the folder is flushed too, so the rename itself survives a power cut.
// `beforeRename`, when given, runs once the temporary file is complete and
// on disk, right before the rename (a caller moves a damaged target aside
// there, only once the new file is sure to follow); when it throws, the
// temporary file is removed, nothing is renamed and the exception passes on.
void replaceFileUtf8Exclusive(const std::string& path, const std::string& bytes, const std::string& temporaryPath,
                              unsigned mode, FailedRemoval onFailedRemoval = FailedRemoval::kRaiseRenameError,
                              const std::function<void()>& beforeRename = {});

// replaceFileUtf8Exclusive for a fixed temporary name (such as path + ".tmp")
// that only an interrupted earlier write of the same file leaves behind: a
// file or link already at that name is removed (the link itself, never its
// target) and the name tried once more, so a stale leftover never blocks the
// write and a planted link is never written through. A folder at the name,
// a leftover that cannot be removed and a name taken again raise
// "无法写入文件: " + temporaryPath; other failures are those of
// replaceFileUtf8Exclusive.
void replaceFileUtf8FixedTemporary(const std::string& path, const std::string& bytes,
                                   const std::string& temporaryPath, unsigned mode);

// Moves a damaged file out of the way before it is replaced, so that no
// byte of it is lost: the regular file at `path` becomes
// path + ".corrupt-" + the UTC time as YYYYMMDDTHHMMSSmmmZ, with "-1",
// "-2", … added while that name exists. The move never replaces a file
// (renameat2 with RENAME_NOREPLACE). Returns the new path, or "" when `path`
// is not a regular file (missing, a folder, a link, a device): nothing is
// moved then. A failed move throws std::filesystem::filesystem_error with
// the move's error code.
std::string moveAsideCorrupt(const std::string& path);

// A path object from UTF-8 text, taken as a whole. On Linux the path's
// native form is the bytes themselves; the backslash is an ordinary byte.
std::filesystem::path pathFromUtf8(const std::string& text);

// The path's generic form (separators written as '/') as UTF-8 text.
std::string pathToUtf8(const std::filesystem::path& path);

// True when the path names an existing file or directory (anything stat can
// see); false for the empty text and on every failure. Nothing is opened.
bool exists(const std::string& path);

// The process's command-line arguments, program first, as UTF-8 texts;
// empty when they cannot be read.
std::vector<std::string> utf8Args();

}  // namespace kiv::fs
