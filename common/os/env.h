// The one door to the operating system: every file, descriptor, clock, sleep
// and host-name call of the program goes through an Env.
//
// Env is an interface of plain system calls that keep their usual contract
// (-1 or nullptr and errno on failure), so code above it reads like ordinary
// POSIX code while a test can stand in front of every call. Env::Default()
// passes each call straight to the kernel; EnvWrapper forwards every call to
// another Env so that a test subclass overrides only the calls it cares
// about (see fault_env.h).
//
// The program uses one Env at a time, Current(); tests swap it with
// ScopedEnv. Everything runs on the process's one thread, so the current Env
// is not locked.
#ifndef VARNEL_COMMON_OS_ENV_H_
#define VARNEL_COMMON_OS_ENV_H_

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <string>
#include <vector>

namespace varnel::os {

class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // The operating system itself. Never destroyed.
  static Env* Default();

  // Descriptors.
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual int Close(int fd) = 0;
  virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
  virtual ssize_t Write(int fd, const void* data, std::size_t size) = 0;
  // Waits until `fd` is ready for `events` (POLLIN, POLLOUT); used for
  // descriptors the agent left non-blocking.
  virtual int Poll(int fd, short events) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Fstat(int fd, struct stat* info) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual int Fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int Ftruncate(int fd, off_t length) = 0;
  // A read-only private mapping of `size` bytes of `fd`; MAP_FAILED on failure.
  virtual void* Map(int fd, std::size_t size) = 0;
  virtual int Unmap(void* address, std::size_t size) = 0;

  // Paths.
  virtual int Stat(const char* path, struct stat* info) = 0;
  virtual int Lstat(const char* path, struct stat* info) = 0;
  virtual ssize_t Readlink(const char* path, char* buffer, std::size_t size) = 0;
  // Whether the process may write the file, judged by its effective IDs.
  virtual int AccessWrite(const char* path) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual int Mkdir(const char* path, mode_t mode) = 0;
  // Fills `names` with the entries of folder `path` except "." and "..".
  virtual int ListFolder(const char* path, std::vector<std::string>* names) = 0;

  // Clocks and sleep.
  virtual struct timespec RealTime() = 0;  // CLOCK_REALTIME
  // One sleep on the monotonic clock, as clock_nanosleep: 0, or the error
  // number (EINTR with the time left in `remaining`).
  virtual int Sleep(const struct timespec& request, struct timespec* remaining) = 0;
  // The local zone's offset from UTC in seconds at `seconds` since the epoch
  // (0 when it cannot be told).
  virtual long LocalOffset(time_t seconds) = 0;

  // The machine.
  virtual int Hostname(char* buffer, std::size_t size) = 0;
  // Fills `size` random bytes without blocking; returns how many it filled,
  // or -1.
  virtual ssize_t Random(void* buffer, std::size_t size) = 0;
};

// Forwards every call to another Env; a subclass overrides the calls it
// changes.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  int Open(const char* path, int flags, mode_t mode) override { return target_->Open(path, flags, mode); }
  int Close(int fd) override { return target_->Close(fd); }
  ssize_t Read(int fd, void* buffer, std::size_t size) override { return target_->Read(fd, buffer, size); }
  ssize_t Write(int fd, const void* data, std::size_t size) override { return target_->Write(fd, data, size); }
  int Poll(int fd, short events) override { return target_->Poll(fd, events); }
  int Fsync(int fd) override { return target_->Fsync(fd); }
  int Fstat(int fd, struct stat* info) override { return target_->Fstat(fd, info); }
  int Fchmod(int fd, mode_t mode) override { return target_->Fchmod(fd, mode); }
  int Fchown(int fd, uid_t owner, gid_t group) override { return target_->Fchown(fd, owner, group); }
  int Ftruncate(int fd, off_t length) override { return target_->Ftruncate(fd, length); }
  void* Map(int fd, std::size_t size) override { return target_->Map(fd, size); }
  int Unmap(void* address, std::size_t size) override { return target_->Unmap(address, size); }
  int Stat(const char* path, struct stat* info) override { return target_->Stat(path, info); }
  int Lstat(const char* path, struct stat* info) override { return target_->Lstat(path, info); }
  ssize_t Readlink(const char* path, char* buffer, std::size_t size) override {
    return target_->Readlink(path, buffer, size);
  }
  int AccessWrite(const char* path) override { return target_->AccessWrite(path); }
  int Rename(const char* from, const char* to) override { return target_->Rename(from, to); }
  int Unlink(const char* path) override { return target_->Unlink(path); }
  int Mkdir(const char* path, mode_t mode) override { return target_->Mkdir(path, mode); }
  int ListFolder(const char* path, std::vector<std::string>* names) override {
    return target_->ListFolder(path, names);
  }
  struct timespec RealTime() override {
    return target_->RealTime();
  }
  int Sleep(const struct timespec& request, struct timespec* remaining) override {
    return target_->Sleep(request, remaining);
  }
  long LocalOffset(time_t seconds) override { return target_->LocalOffset(seconds); }
  int Hostname(char* buffer, std::size_t size) override { return target_->Hostname(buffer, size); }
  ssize_t Random(void* buffer, std::size_t size) override { return target_->Random(buffer, size); }

 private:
  Env* target_;
};

namespace internal {
inline Env* current = nullptr;  // nullptr: Env::Default()
}  // namespace internal

// The Env every call of the program goes through.
inline Env& Current() { return internal::current != nullptr ? *internal::current : *Env::Default(); }

// Makes `env` the current Env for the life of a scope (tests).
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env) : saved_(internal::current) { internal::current = env; }
  ~ScopedEnv() { internal::current = saved_; }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* saved_;
};

}  // namespace varnel::os

#endif  // VARNEL_COMMON_OS_ENV_H_
