#include "src/dataReader/session_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

#include "common/os/env.h"
#include "common/os/os.h"
#include "common/os/os_error.h"

namespace varnel::dataReader {

namespace {

// While a mapping is searched, a SIGBUS from a page of it that vanished (the
// file was truncated behind the map) is answered by putting a zero page in
// its place, so that the search runs to its end; the guard records that this
// happened. Any other SIGBUS goes back to the disposition that was there
// before. The plugin runs on one thread; guards do not nest. The handler
// calls mmap and sigaction itself rather than through the Env: it runs in a
// signal context, where only async-signal-safe calls may be made.
std::atomic<const char*> guarded_base{nullptr};
std::atomic<size_t> guarded_size{0};
size_t page_size = 0;
volatile sig_atomic_t guard_tripped = 0;
struct sigaction previous_action;

void OnSigbus(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  const char* addr = static_cast<const char*>(info->si_addr);
  const char* base = guarded_base.load(std::memory_order_relaxed);
  const size_t size = guarded_size.load(std::memory_order_relaxed);
  if (info->si_code > 0 && base != nullptr && addr >= base && addr < base + size) {
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(addr) & ~(uintptr_t{page_size} - 1));
    if (mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      guard_tripped = 1;
      errno = saved_errno;
      return;  // the access is retried and now reads zeros
    }
  }
  // Not ours: restore the previous disposition. A fault recurs on return and
  // reaches it; a signal sent by a process is raised again.
  sigaction(SIGBUS, &previous_action, nullptr);
  if (info->si_code <= 0) raise(sig);
  errno = saved_errno;
}

class VanishedPageGuard {
 public:
  VanishedPageGuard(const char* base, size_t size) {
    page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    guard_tripped = 0;
    guarded_base.store(base);
    guarded_size.store(size);
    struct sigaction action = {};
    action.sa_sigaction = OnSigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGBUS, &action, &previous_action) == 0;
  }

  ~VanishedPageGuard() {
    if (installed_) sigaction(SIGBUS, &previous_action, nullptr);
    guarded_base.store(nullptr);
    guarded_size.store(0);
  }

  VanishedPageGuard(const VanishedPageGuard&) = delete;
  VanishedPageGuard& operator=(const VanishedPageGuard&) = delete;

  bool tripped() const { return guard_tripped != 0; }

 private:
  bool installed_ = false;
};

// Closes the descriptor on every way out.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { os::Close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

// Unmaps on every way out.
class Unmapper {
 public:
  Unmapper(void* map, size_t size) : map_(map), size_(size) {}
  ~Unmapper() { os::Current().Unmap(map_, size_); }
  Unmapper(const Unmapper&) = delete;
  Unmapper& operator=(const Unmapper&) = delete;

 private:
  void* map_;
  size_t size_;
};

// Regular files up to this size are read: a session file is usually a few
// hundred bytes, and a read costs fewer calls than a mapping and its guard.
constexpr off_t kReadUpTo = 64 * 1024;

// Reads a small file, or one that cannot be mapped (a device, a pipe, or a
// file whose size is not known in advance), until its end.
Error ReadAll(int fd, const std::string& path, const std::function<Error(std::string_view)>& use) {
  std::string content;
  try {
    char buffer[64 * 1024];
    for (;;) {
      // Not os::ReadSome: a pipe whose writer sends nothing must not stall the run.
      const ssize_t n = os::Current().Read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return os::NewOsError("read", path, errno);
      }
      content.append(buffer, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    return os::NewOsError("read", path, ENOMEM);
  }
  return use(content);
}

}  // namespace

Error ReadSessionFile(const std::string& path, const std::function<Error(std::string_view)>& use) {
  // A C path ends at the first NUL: refuse a name holding one instead of
  // opening a shorter one.
  if (path.find('\0') != std::string::npos) return os::NewOsError("open", path, EINVAL);
  const int fd = os::OpenNonBlocking(path);
  if (fd < 0) return os::NewOsError("open", path, errno);
  FileCloser closer(fd);

  struct stat st;
  if (os::Current().Fstat(fd, &st) != 0) return os::NewOsError("read", path, errno);
  // Files of other kinds, and files that report no size (such as those under
  // /proc), are read instead; an empty or small regular file as well.
  if (!S_ISREG(st.st_mode) || st.st_size <= kReadUpTo) return ReadAll(fd, path, use);

  const size_t size = static_cast<size_t>(st.st_size);
  void* map = os::Current().Map(fd, size);
  if (map == MAP_FAILED) return os::NewOsError("read", path, errno);
  Unmapper unmapper(map, size);
  madvise(map, size, MADV_SEQUENTIAL);
  VanishedPageGuard guard(static_cast<const char*>(map), size);
  Error err = use(std::string_view(static_cast<const char*>(map), size));
  if (guard.tripped()) {
    // A page could not be read: the file was cut short behind the map, or
    // the device failed.
    if (os::Current().Fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) < size) {
      return NewError("read " + path + ": file shrank while being read");
    }
    return os::NewOsError("read", path, EIO);
  }
  return err;
}

}  // namespace varnel::dataReader
