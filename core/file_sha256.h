// The SHA-256 digest of a whole file, read in chunks so that a file of any
// size is digested without holding it in memory; and the same read feeding
// a running hasher, for a digest that spans several files (a tile
// package's checksum).
#pragma once

#include <cstdint>
#include <string>

#include "core/sha256.h"

namespace kiv {

// Feeds the file open at `fd`, from its offset as opened to its end, into
// `hasher`, read by kiv::fs::readRegularFile: only a regular file is read,
// without ever blocking, and a file past `maxBytes` fails at once when it
// reports such a size, and otherwise once it has yielded that many bytes.
// False for anything that is no regular file (a directory, a FIFO, a
// device), a read failing part-way and a file holding more than `maxBytes`
// bytes; `hasher` may then hold part of the file, so its digest is no
// longer the one wanted.
bool hashOpenFile(int fd, std::uint64_t maxBytes, Sha256& hasher);

// 64 lowercase hexadecimal digits of the file at `path`, read by
// hashOpenFile. A path that cannot be opened for reading (missing, no
// permission) and every failure of hashOpenFile raise std::runtime_error
// "无法读取文件: " + path, as kiv::fs::readFileUtf8 does.
std::string sha256FileHex(const std::string& path, std::uint64_t maxBytes);

}  // namespace kiv
