// The SHA-256 digest of a whole file, read in chunks so that a file of any
// size is digested without holding it in memory.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

// 64 lowercase hexadecimal digits. Only a regular file (or a link to one) is
// read, without ever blocking. A path that cannot be opened for reading
// (missing, no permission), anything that is no regular file (a directory,
// a FIFO, a device), a read failing part-way and a file holding more than
// `maxBytes` bytes raise std::runtime_error "无法读取文件: " + path, as
// kiv::fs::readFileUtf8 does. A file past the bound fails at once when it
// reports such a size, and otherwise once it has yielded that many bytes.
std::string sha256FileHex(const std::string& path, std::uint64_t maxBytes);

}  // namespace kiv
