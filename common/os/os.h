// The operations the program builds on the current Env (env.h): reading a
// whole file, writing a whole buffer, the session-file open, the clock, the
// sleep that resumes after interrupts and the host name. The atomic replace
// of a file is in file_replace.h, the error value in os_error.h.
//
// Each operation handles EINTR, short transfers and non-blocking descriptors
// in this one place, so callers see a call either done or failed.
#ifndef VARNEL_COMMON_OS_OS_H_
#define VARNEL_COMMON_OS_OS_H_

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/exception/error.h"
#include "common/os/env.h"

namespace varnel::os {

// Reads the whole file at `path`, appending it to `out`. Fails with an
// OsError "open" (EINVAL for a path holding a NUL byte) or "read".
Error ReadFile(const std::string& path, std::string* out);

// Opens `path` for reading without blocking on a FIFO or a device, so that a
// session file replaced by a pipe cannot stall the run. Returns the
// descriptor, or -1 with errno set (EINVAL for a path holding a NUL byte).
int OpenNonBlocking(const std::string& path);

// Closes `fd`, ignoring the result: for descriptors only read from.
void Close(int fd);

// Reads at most `size` bytes: the count (0 at the end), or -1 with errno set.
// Retries after EINTR and waits while a non-blocking descriptor has nothing.
ssize_t ReadSome(int fd, char* buffer, std::size_t size);

// Writes all of `bytes` to `fd`, resuming after EINTR and short writes and
// waiting while a non-blocking descriptor is full. Returns 0, or the error
// number of the failed write (EIO for a write that took nothing).
int WriteAll(int fd, std::string_view bytes);

// stat(2) of `path`: 0, or -1 with errno set (EINVAL for a NUL in `path`).
int Stat(const std::string& path, struct stat* info);

// The wall clock (UTC).
struct timespec Now();

// The local zone's offset from UTC in seconds at `seconds` since the epoch.
long LocalOffset(time_t seconds);

// Sleeps for `duration` on the monotonic clock. A signal handler that
// returns does not cut the sleep short: it goes on for the time left.
void SleepFor(std::chrono::nanoseconds duration);

// The machine's host name, or nullopt when it cannot be read.
std::optional<std::string> Hostname();

}  // namespace varnel::os

#endif  // VARNEL_COMMON_OS_OS_H_
