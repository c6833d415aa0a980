/*
 * Implements Env::Default() as PosixEnv. PosixEnv hands each Env call to the matching POSIX or
 * Linux call and returns that call's result and errno unchanged. Only Poll, ListFolder, RealTime
 * and LocalOffset adapt arguments or results around the call they make.
 */
#include "common/os/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace varnel::os {
namespace {

// The kernel, call for call.
class PosixEnv final : public Env {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  int Close(int fd) override { return ::close(fd); }
  ssize_t Read(int fd, void* buffer, std::size_t size) override { return ::read(fd, buffer, size); }
  ssize_t Write(int fd, const void* data, std::size_t size) override { return ::write(fd, data, size); }
  int Poll(int fd, short events) override {
    pollfd p{fd, events, 0};
    // A timeout of -1 makes poll wait without limit. revents is not passed back, so the caller
    // learns only readiness or failure.
    return ::poll(&p, 1, -1);
  }
  int Fsync(int fd) override { return ::fsync(fd); }
  int Fstat(int fd, struct stat* info) override { return ::fstat(fd, info); }
  int Fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int Fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int Ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  // Maps from offset 0. Failure gives MAP_FAILED, not nullptr.
  void* Map(int fd, std::size_t size) override { return ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0); }
  int Unmap(void* address, std::size_t size) override { return ::munmap(address, size); }
  int Stat(const char* path, struct stat* info) override { return ::stat(path, info); }
  int Lstat(const char* path, struct stat* info) override { return ::lstat(path, info); }
  ssize_t Readlink(const char* path, char* buffer, std::size_t size) override { return ::readlink(path, buffer, size); }
  // AT_EACCESS judges by the effective IDs rather than the real ones.
  int AccessWrite(const char* path) override { return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS); }
  int Rename(const char* from, const char* to) override { return ::rename(from, to); }
  int Unlink(const char* path) override { return ::unlink(path); }
  int Mkdir(const char* path, mode_t mode) override { return ::mkdir(path, mode); }
  int ListFolder(const char* path, std::vector<std::string>* names) override {
    DIR* d = ::opendir(path);
    if (d == nullptr) return -1;
    while (const dirent* entry = ::readdir(d)) {
      const std::string_view name = entry->d_name;
      // Names are appended to whatever `names` already holds.
      if (name != "." && name != "..") names->emplace_back(name);
    }
    ::closedir(d);
    return 0;
  }
  struct timespec RealTime() override {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
  }
  int Sleep(const struct timespec& request, struct timespec* remaining) override {
    // clock_nanosleep returns its error number rather than setting errno. Flags 0 make the request
    // a relative interval.
    return ::clock_nanosleep(CLOCK_MONOTONIC, 0, &request, remaining);
  }
  long LocalOffset(time_t seconds) override {
    struct tm tm {};
    if (::localtime_r(&seconds, &tm) == nullptr) return 0;
    // tm_gmtoff includes any daylight-saving shift in effect at `seconds`.
    return tm.tm_gmtoff;
  }
  int Hostname(char* buffer, std::size_t size) override { return ::gethostname(buffer, size); }
  // GRND_NONBLOCK returns -1 with EAGAIN instead of blocking while the kernel's pool is not yet
  // initialized.
  ssize_t Random(void* buffer, std::size_t size) override { return ::getrandom(buffer, size, GRND_NONBLOCK); }
};

}  // namespace

Env* Env::Default() {
  // Made in static storage rather than on the heap, and never destroyed: the
  // run's out-of-memory message is written through it when nothing more can
  // be allocated, and nothing runs at exit.
  alignas(PosixEnv) static unsigned char storage[sizeof(PosixEnv)];
  // The static pointer is set once, on the first call, and every later call returns the same
  // object.
  static Env* const env = new (storage) PosixEnv();
  return env;
}

}  // namespace varnel::os
