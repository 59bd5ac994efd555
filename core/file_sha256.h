// The SHA-256 digest of a whole file, read in chunks so that a file of any
// size is digested without holding it in memory.
#pragma once

#include <string>

namespace kiv {

// 64 lowercase hexadecimal digits. A path that cannot be opened for reading
// (missing, a directory, no permission) and a read failing part-way raise
// std::runtime_error "无法读取文件: " + path, as kiv::fs::readFileUtf8 does.
std::string sha256FileHex(const std::string& path);

}  // namespace kiv
