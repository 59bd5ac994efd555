// Files of a tile package folder on disk: path resolution, the walk over a
// package's files, the package checksum and folder sizes.
//
// Paths are UTF-8 texts joined with "/"; a path is absolute when it begins
// with "/". The walk and the reads are guarded so that nothing inside a
// package folder can block the host or run without end:
//  - only regular files are read (a FIFO or a device is refused before any
//    byte is read);
//  - a link is followed only to a file inside the package folder (a link
//    leading out counts as no regular file); a link to a folder of the
//    package is not entered, so a link loop ends and each file is listed
//    once, under its own path, in any listing order;
//  - no read goes past 64 MiB, far above any real tile: a larger file is
//    unreadable, at once when it reports its size (a sparse file of a
//    terabyte does).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::offline_tiles {

// `path` made absolute against the current folder when it does not begin
// with "/", then normalised lexically ("." dropped, "name/.." removed,
// repeated "/" collapsed; a trailing "/" stays). Links are not resolved and
// the path need not exist.
std::string resolveNodePath(const std::string& path);

// resolveNodePath of a package folder, without a trailing "/" (except for
// "/" itself), so that root + "/" is the prefix of every path inside it.
std::string resolvePackageRoot(const std::string& folder);

// Appends the UTF-8 path (folder + "/" + name, recursively) of every file
// under `folder` whose name does not end in ".tmp", in no particular order.
// Entries that are not folders count as files, also links leading out of
// the package and links whose target is missing; a link to a folder inside
// the package is neither listed nor entered. Throws
// "无法读取瓦片目录: " + folder when a folder cannot be listed.
void walkFiles(const std::string& folder, std::vector<std::string>& files);

// The order of the package checksum: byte order of the path texts with "/"
// compared as if it were "\" (0x5C), so that packages made on either
// platform sum their files in the same order (all of folder "10" before any
// of folder "1"; "3.png" before "30.png").
bool checksumOrder(const std::string& a, const std::string& b);

// The bytes of the file at `path` when it is a regular file whose real
// path lies inside `packageFolder`; nothing for anything else (missing, a
// folder, a FIFO, a device, a link leading out). Such a regular file that
// cannot be opened (permission denied) or read, or holds more than 64 MiB,
// raises "无法读取文件: " + path.
std::optional<std::string> readPackageFile(const std::string& packageFolder, const std::string& path);

// SHA-256 over the contents of `files` (paths under `packageFolder`), taken
// in checksumOrder, with nothing between files: the package checksum. Each
// file is hashed as it is read, never held whole. A file that
// readPackageFile would not read (more than 64 MiB included) raises
// "无法读取文件: " + path.
std::string packageChecksum(const std::string& packageFolder, std::vector<std::string> files);

// Total size of the entries under `folder` that are not folders (links
// judged by their target; a link to a folder is neither counted nor
// entered); ".tmp" files only when `includeTemporary`. 0 when `folder` is
// no folder. Throws "无法读取瓦片目录: " + folder when the walk fails and
// "无法读取瓦片文件大小: " + path when a size cannot be read.
std::uint64_t directorySizeBytes(const std::string& folder, bool includeTemporary);

}  // namespace kiv::offline_tiles
