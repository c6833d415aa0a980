// A preload library for the process-level tests: it replaces the C library's
// sleep calls so that the real program, which waits 60 seconds before it
// answers a route, returns at once.
//
// Loaded with LD_PRELOAD, it intercepts sleep, usleep, nanosleep and
// clock_nanosleep. Each call returns immediately as if the full time had
// passed, and appends the requested duration as one line
// "<seconds>.<nine digits>\n" to the file named by the environment variable
// VARNEL_TEST_SLEEP_LOG (nothing is recorded when it is unset or empty).
// An absolute clock_nanosleep records the time left until its deadline.
//
// Only the C library is used, so the library adds no C++ runtime to the
// process it is loaded into.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace {

// Writes the decimal digits of `v`, zero-filled to `width`, ending at `end`;
// returns the position of the first digit.
char* PutDigits(char* end, uint64_t v, int width) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
    --width;
  } while (v != 0 || width > 0);
  return p;
}

void Record(int64_t seconds, int64_t nanos) {
  const char* path = getenv("VARNEL_TEST_SLEEP_LOG");
  if (path == nullptr || path[0] == '\0') return;
  if (seconds < 0 || nanos < 0) seconds = nanos = 0;
  char buf[64];
  char* end = buf + sizeof buf;
  char* p = end;
  *--p = '\n';
  p = PutDigits(p, static_cast<uint64_t>(nanos), 9);
  *--p = '.';
  p = PutDigits(p, static_cast<uint64_t>(seconds), 1);
  int saved = errno;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t n = write(fd, p, static_cast<size_t>(end - p));
    (void)n;
    close(fd);
  }
  errno = saved;
}

// The time left until the absolute `deadline` on `clock`.
void RecordUntil(clockid_t clock, const struct timespec* deadline) {
  struct timespec now;
  if (clock_gettime(clock, &now) != 0) {
    Record(0, 0);
    return;
  }
  int64_t s = deadline->tv_sec - now.tv_sec;
  int64_t ns = deadline->tv_nsec - now.tv_nsec;
  if (ns < 0) {
    ns += 1000000000;
    --s;
  }
  Record(s, ns);
}

void ZeroRemaining(struct timespec* rem) {
  if (rem != nullptr) {
    rem->tv_sec = 0;
    rem->tv_nsec = 0;
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) unsigned int sleep(unsigned int seconds) {
  Record(seconds, 0);
  return 0;
}

__attribute__((visibility("default"))) int usleep(useconds_t usec) {
  Record(usec / 1000000, static_cast<int64_t>(usec % 1000000) * 1000);
  return 0;
}

__attribute__((visibility("default"))) int nanosleep(const struct timespec* req,
                                                     struct timespec* rem) {
  if (req == nullptr || req->tv_nsec < 0 || req->tv_nsec > 999999999) {
    errno = EINVAL;
    return -1;
  }
  Record(req->tv_sec, req->tv_nsec);
  ZeroRemaining(rem);
  return 0;
}

__attribute__((visibility("default"))) int clock_nanosleep(clockid_t clock, int flags,
                                                           const struct timespec* req,
                                                           struct timespec* rem) {
  if (req == nullptr || req->tv_nsec < 0 || req->tv_nsec > 999999999) return EINVAL;
  if ((flags & TIMER_ABSTIME) != 0) {
    RecordUntil(clock, req);
  } else {
    Record(req->tv_sec, req->tv_nsec);
    ZeroRemaining(rem);
  }
  return 0;
}

}  // extern "C"
