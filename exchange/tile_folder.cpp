// Package folders on disk: resolution of stored paths, the walk over a
// package's files, guarded reads, the checksum and folder sizes.
//
// The walk keeps its own list of folders still to list instead of
// recursing, so a deep tree cannot exhaust the stack. It enters no link to
// a folder of the package: every such folder is reached by its own path,
// so each file is listed once, under its own path, whatever order the
// file system lists a folder in (ext4 by hash, btrfs by creation, tmpfs
// newest first on current kernels), and the checksum, which sums the files
// in the order of their paths, is the same on every drive a package is
// copied to. Folder sizes follow the same rule. A link to a folder is a
// path to files the package holds already; where the link leads out of the
// package it is listed as a file, which no read accepts. The walk also
// remembers every folder it entered by device and inode, so that a folder
// mounted inside its own package (a bind mount) is listed once, under
// whichever name the listing gives first, and the walk ends.
//
// Reads go through the file's real path (realpath) checked against the
// package's real path, and open that path with O_NOFOLLOW|O_NONBLOCK: the
// open of a FIFO returns at once and fstat then refuses anything that is
// not a regular file, before a single byte is read. Every read, of a tile
// and of each file the checksum sums, is a bounded read
// (core/bounded_read.h) with one bound, kMaxPackageFileBytes, so a vast
// file (a sparse one, say) fails at once as an unreadable file, whichever
// function meets it.
#include "exchange/tile_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/file_descriptor.h"
#include "core/file_sha256.h"
#include "core/fs.h"
#include "core/sha256.h"

namespace kiv::offline_tiles {

namespace {

// The most a file read from a package folder may hold, tile or not: far
// above any real tile; a larger file (a sparse one, say) is unreadable.
constexpr std::uint64_t kMaxPackageFileBytes = std::uint64_t{64} << 20;

[[noreturn]] void failList(const std::string& folder) { throw std::runtime_error("无法读取瓦片目录: " + folder); }
[[noreturn]] void failRead(const std::string& path) {
  throw std::runtime_error(std::string(fs::kReadFailureMessage) + path);
}

bool endsWithTmp(const std::string& name) { return name.ends_with(".tmp"); }

// The link-free absolute path, or "" when it cannot be resolved.
std::string realPathOf(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

bool isInside(const std::string& realRoot, const std::string& realPath) {
  if (realRoot.empty() || realPath.empty()) return false;
  if (realRoot == "/" || realPath == realRoot) return true;
  return realPath.size() > realRoot.size() && realPath.starts_with(realRoot) && realPath[realRoot.size()] == '/';
}

using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> folderIdOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The descriptor of the regular file at `path` when its real path lies in
// `realRoot`; -1 for anything else. A regular file there that cannot be
// opened (permission denied) is a tile that exists but cannot be read, not
// a missing one: it raises the read message for `path`.
int openRegularInside(const std::string& realRoot, const std::string& path) {
  const std::string real = realPathOf(path);
  if (!isInside(realRoot, real)) return -1;
  const int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (isRegularFile(real)) failRead(path);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One entry of a folder listing, classified for the walk.
enum class EntryKind { kFolder, kFile, kLinkToPackageFolder };

EntryKind classify(const std::filesystem::directory_entry& entry, const std::string& path,
                   const std::string& realRoot) {
  std::error_code ec;
  const std::filesystem::file_type type = entry.symlink_status(ec).type();
  if (type == std::filesystem::file_type::directory) return EntryKind::kFolder;
  if (type != std::filesystem::file_type::symlink) return EntryKind::kFile;
  // A link leading out, and a link to a file, are files; a link to a folder
  // of the package names what the walk reaches by its own path.
  const std::string real = realPathOf(path);
  if (!isInside(realRoot, real)) return EntryKind::kFile;
  return folderIdOf(real) ? EntryKind::kLinkToPackageFolder : EntryKind::kFile;
}

}  // namespace

std::string resolveNodePath(const std::string& path) {
  std::filesystem::path p = fs::pathFromUtf8(path);
  if (!path.starts_with('/')) p = std::filesystem::current_path() / p;
  return fs::pathToUtf8(p.lexically_normal());
}

std::string resolvePackageRoot(const std::string& folder) {
  std::string root = resolveNodePath(folder);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

void walkFiles(const std::string& folder, std::vector<std::string>& files) {
  const std::string realRoot = realPathOf(folder);
  std::set<FolderId> entered;
  if (const auto id = folderIdOf(folder)) entered.insert(*id);
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    std::filesystem::directory_iterator it(fs::pathFromUtf8(current), ec);
    if (ec) failList(current);
    // A failed step leaves the iterator at the end; ec tells it apart.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::string name = fs::pathToUtf8(it->path().filename());
      const std::string path = current + "/" + name;
      switch (classify(*it, path, realRoot)) {
        case EntryKind::kFolder:
          if (const auto id = folderIdOf(path); id && entered.insert(*id).second) pending.push_back(path);
          break;
        case EntryKind::kFile:
          if (!endsWithTmp(name)) files.push_back(path);
          break;
        case EntryKind::kLinkToPackageFolder:
          break;
      }
    }
    if (ec) failList(current);
  }
}

bool checksumOrder(const std::string& a, const std::string& b) {
  const auto key = [](char c) { return static_cast<unsigned char>(c == '/' ? '\\' : c); };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return key(x) < key(y); });
}

std::optional<std::string> readPackageFile(const std::string& packageFolder, const std::string& path) {
  const fs::FileDescriptor fd(openRegularInside(realPathOf(packageFolder), path));
  if (fd.get() < 0) return std::nullopt;
  return fs::readOpenFile(fd.get(), path, kMaxPackageFileBytes);
}

std::string packageChecksum(const std::string& packageFolder, std::vector<std::string> files) {
  std::sort(files.begin(), files.end(), checksumOrder);
  const std::string realRoot = realPathOf(packageFolder);
  Sha256 hasher;
  for (const std::string& path : files) {
    const fs::FileDescriptor fd(openRegularInside(realRoot, path));
    // A file that failed (past the bound, or a read failing part-way) may
    // have fed the hasher part of itself: the sum is dropped with it.
    if (fd.get() < 0 || !hashOpenFile(fd.get(), kMaxPackageFileBytes, hasher)) failRead(path);
  }
  return hasher.finishHex();
}

std::uint64_t directorySizeBytes(const std::string& folder, bool includeTemporary) {
  namespace stdfs = std::filesystem;
  std::error_code ec;
  if (!stdfs::is_directory(fs::pathFromUtf8(folder), ec)) return 0;
  // Without follow_directory_symlink a link to a folder is not entered.
  stdfs::recursive_directory_iterator it(fs::pathFromUtf8(folder), ec);
  if (ec) failList(folder);
  std::uint64_t total = 0;
  for (; it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    if (!includeTemporary && endsWithTmp(fs::pathToUtf8(it->path().filename()))) continue;
    std::error_code sizeError;
    const std::uintmax_t size = it->file_size(sizeError);
    if (sizeError) throw std::runtime_error("无法读取瓦片文件大小: " + fs::pathToUtf8(it->path()));
    total += size;
  }
  if (ec) failList(folder);
  return total;
}

}  // namespace kiv::offline_tiles
