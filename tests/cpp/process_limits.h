// Process limits a test lowers for a while, to make the kernel meet a
// failure on cue: a file-size limit (writes fail with EFBIG), an open-file
// limit (opens fail with EMFILE), an address-space limit (allocations fail
// with std::bad_alloc), and a deadline that turns a call blocking for ever
// into a failed test instead of a hung one.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace kiv_test {

// Lowers one resource limit's soft value for the lifetime of the object.
class ResourceLimit {
 public:
  ResourceLimit(int resource, rlim_t limit) : resource_(resource) {
    getrlimit(resource_, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(resource_, &lowered);
  }
  ~ResourceLimit() { setrlimit(resource_, &saved_); }
  ResourceLimit(const ResourceLimit&) = delete;
  ResourceLimit& operator=(const ResourceLimit&) = delete;

 private:
  int resource_;
  rlimit saved_{};
};

// Makes writes beyond `limit` bytes fail with EFBIG (instead of SIGXFSZ).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) : previous_(signal(SIGXFSZ, SIG_IGN)), limit_(RLIMIT_FSIZE, limit) {}
  ~FileSizeLimit() { signal(SIGXFSZ, previous_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  sighandler_t previous_;
  ResourceLimit limit_;
};

// Makes every further open() fail with EMFILE: the limit is set to the
// lowest descriptor number still free. That number is found by asking each
// number in turn, not by opening or duplicating one, so it holds whichever
// descriptors the process was started with (standard input may be closed,
// and 0 then is the lowest free one). Throws, with the limit put back, when
// an open still succeeds: a test counting on the failure would otherwise
// really do what it means to prevent.
class NoFreeDescriptor {
 public:
  NoFreeDescriptor() : limit_(RLIMIT_NOFILE, lowestFreeDescriptor()) {
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EMFILE) {
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("the open-file limit does not make open() fail with EMFILE");
    }
  }

 private:
  static rlim_t lowestFreeDescriptor() {
    int fd = 0;
    while (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) ++fd;
    return static_cast<rlim_t>(fd);
  }
  ResourceLimit limit_;
};

// Leaves the process `room` bytes of address space beyond what it holds now
// (/proc/self/statm): a larger allocation fails with std::bad_alloc. The
// sanitizers reserve address space that the limit counts; tests using it
// skip under them.
class AddressSpaceRoom {
 public:
  explicit AddressSpaceRoom(rlim_t room) : limit_(RLIMIT_AS, inUse() + room) {}

 private:
  static rlim_t inUse() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  }
  ResourceLimit limit_;
};

// Ends the test process with SIGALRM unless it is destroyed within
// `seconds`: a call that must return at once and blocks fails the test.
class Deadline {
 public:
  explicit Deadline(unsigned seconds) { alarm(seconds); }
  ~Deadline() { alarm(0); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
};

}  // namespace kiv_test
