// The SHA-256 digest of a whole file, read in chunks so that a file of any
// size is digested without holding it in memory; and the same read feeding
// a running hasher, for a digest that spans several files (a tile
// package's checksum).
#pragma once

#include <cstdint>
#include <string>

#include "core/sha256.h"

namespace kiv {

// 64 lowercase hexadecimal digits. Only a regular file (or a link to one) is
// read, without ever blocking. A path that cannot be opened for reading
// (missing, no permission), anything that is no regular file (a directory,
// a FIFO, a device), a read failing part-way and a file holding more than
// `maxBytes` bytes raise std::runtime_error "无法读取文件: " + path, as
// kiv::fs::readFileUtf8 does. A file past the bound fails at once when it
// reports such a size, and otherwise once it has yielded that many bytes.
std::string sha256FileHex(const std::string& path, std::uint64_t maxBytes);

// Feeds the file open at `fd`, from its offset as opened to its end, into
// `hasher`, read as sha256FileHex reads. False where sha256FileHex would
// raise its message: no regular file, a read failing part-way, more than
// `maxBytes` bytes. `hasher` may then hold part of the file, so its digest
// is no longer the one wanted.
bool hashOpenFile(int fd, std::uint64_t maxBytes, Sha256& hasher);

}  // namespace kiv
