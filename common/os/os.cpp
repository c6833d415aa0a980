/*
 * Turns the calls of the current Env into whole operations that either finish or fail. ReadFile
 * reads to the end through ReadSome, and WriteAll loops until every byte is taken. Both retry
 * after EINTR and wait in Poll when a non-blocking descriptor returns EAGAIN. Paths holding a NUL
 * byte are refused with EINVAL before any call, since the C string would end at that byte. Every
 * function asks Current() for the Env at the time of the call, so a ScopedEnv installed by a test
 * takes effect.
 */
#include "common/os/os.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

#include "common/os/os_error.h"

namespace varnel::os {

Error ReadFile(const std::string& path, std::string* out) {
  if (path.find('\0') != std::string::npos) return NewOsError("open", path, EINVAL);
  Env& env = Current();
  const int fd = env.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return NewOsError("open", path, errno);
  struct stat st {};
  // Reserving is only a hint: a failed fstat, a pipe or an empty file is read without it, and a
  // 40003-byte file reserves 40003 more bytes.
  if (env.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out->reserve(out->size() + static_cast<std::size_t>(st.st_size));
  }
  char buffer[16384];
  for (;;) {
    const ssize_t n = ReadSome(fd, buffer, sizeof buffer);
    if (n < 0) {
      // errno is saved first because Close may overwrite it.
      const int err = errno;
      env.Close(fd);
      return NewOsError("read", path, err);
    }
    if (n == 0) break;
    out->append(buffer, static_cast<std::size_t>(n));
  }
  env.Close(fd);
  return nullptr;
}

int OpenNonBlocking(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and an open cut by a signal is
  // simply tried again.
  do {
    fd = Current().Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void Close(int fd) { Current().Close(fd); }

ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  Env& env = Current();
  for (;;) {
    const ssize_t n = env.Read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // Waits until the descriptor is readable, then reads again; a Poll error other than EINTR is
    // not reported, and the read is just retried.
    while (env.Poll(fd, POLLIN) < 0 && errno == EINTR) {
    }
  }
}

int WriteAll(int fd, std::string_view bytes) {
  Env& env = Current();
  while (!bytes.empty()) {
    const ssize_t n = env.Write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      // After a short write the accepted bytes are dropped: of 20 bytes with 3 taken, 17 are
      // written next.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // A write that takes nothing from a non-empty buffer would loop forever, so it is reported as
    // EIO.
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    while (env.Poll(fd, POLLOUT) < 0 && errno == EINTR) {
    }
  }
  return 0;
}

int Stat(const std::string& path, struct stat* info) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  return Current().Stat(path.c_str(), info);
}

struct timespec Now() {
  return Current().RealTime();
}

long LocalOffset(time_t seconds) { return Current().LocalOffset(seconds); }

void SleepFor(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  struct timespec request {};
  request.tv_sec = static_cast<time_t>(seconds.count());
  // The duration is split into whole seconds and the rest: 1.5 s gives tv_sec 1 and tv_nsec
  // 500000000.
  request.tv_nsec = static_cast<long>((duration - seconds).count());
  struct timespec remaining {};
  Env& env = Current();
  while (env.Sleep(request, &remaining) == EINTR) request = remaining;
}

std::optional<std::string> Hostname() {
  char name[256];
  if (Current().Hostname(name, sizeof name) != 0) return std::nullopt;
  // Terminates the buffer in case a name filled it without a NUL byte.
  name[sizeof name - 1] = '\0';
  return std::string(name);
}

}  // namespace varnel::os
