// An open file descriptor, closed however the code that opened it ends: for
// readers that work on the descriptor itself (open, fstat, read) rather than
// through stdio, so as to check what they opened before reading from it.
#pragma once

#include <unistd.h>

namespace kiv::fs {

class FileDescriptor {
 public:
  // Takes a descriptor, or a negative value for none.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) (void)::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace kiv::fs
