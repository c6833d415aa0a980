#include "common/json/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "common/json/os_error.h"

namespace varnel::json::detail {
namespace {

// Linux's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// The folder part of `p` including its last slash, or "" when it has none.
std::string FolderOf(const std::string& p) {
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// Twelve hex digits that differ between calls and between processes.
std::string UniqueSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t r = 0;
  if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    r = static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(ts.tv_sec) << 20) ^
        (static_cast<std::uint64_t>(getpid()) << 40);
  }
  r += counter.fetch_add(0x9E3779B97F4A7C15ULL);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%012llx", static_cast<unsigned long long>(r & 0xFFFFFFFFFFFFULL));
  return buf;
}

}  // namespace

FileReplacer::~FileReplacer() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

Error FileReplacer::Open(const std::string& path) {
  path_ = path;
  if (path.find('\0') != std::string::npos) return NewOsError("open", path, EINVAL);

  // Follow symbolic links one at a time, so that a link to a file that does
  // not exist yet still leads to where that file is to be created.
  std::string p = path;
  struct stat st {};
  bool exists = false;
  for (int links = 0;; ++links) {
    if (lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) return NewOsError("open", path, errno);
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      break;
    }
    if (links == kMaxLinks) return NewOsError("open", path, ELOOP);
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256), '\0');
    for (;;) {
      const ssize_t n = readlink(p.c_str(), link.data(), link.size());
      if (n < 0) return NewOsError("open", path, errno);
      if (static_cast<std::size_t>(n) < link.size()) {
        link.resize(static_cast<std::size_t>(n));
        break;
      }
      link.resize(link.size() * 2);  // the link grew since lstat
    }
    p = !link.empty() && link[0] == '/' ? link : FolderOf(p) + link;
  }
  target_ = p;
  folder_ = FolderOf(p);

  if (exists && S_ISDIR(st.st_mode)) return NewOsError("open", path, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return NewOsError("open", path, errno);
    return nullptr;
  }
  // Replacing a file must not succeed where writing it would be refused.
  if (exists && faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0) {
    return NewOsError("open", path, errno);
  }

  // A hidden name beside the target; the target's name is shortened so that
  // the whole stays within the 255 bytes a file name may have.
  const std::string base = p.substr(folder_.size()).substr(0, 200);
  for (int attempt = 0;; ++attempt) {
    std::string temp = folder_ + "." + base + "." + UniqueSuffix() + ".tmp";
    // An existing file's bits are applied below; until then nobody else may read.
    fd_ = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               exists ? 0600 : 0666);
    if (fd_ >= 0) {
      temp_ = std::move(temp);
      break;
    }
    const int err = errno;
    if (exists && (err == EACCES || err == EPERM)) {
      // The file may be written but its folder may not: write it in place, as
      // before, so that such an installation keeps working. Truncation waits
      // for the first write, which comes only once the text is complete.
      fd_ = open(p.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
      if (fd_ < 0) return NewOsError("open", path, errno);
      truncate_ = true;
      return nullptr;
    }
    if (err != EEXIST || attempt == 100) return NewOsError("open", path, err);
  }
  if (exists) {
    // The owner first: changing it may clear the set-user-ID bit. A process
    // that may not give the file away keeps it as its own.
    if (fchown(fd_, st.st_uid, st.st_gid) != 0 && errno != EPERM) return NewOsError("open", path, errno);
    if (fchmod(fd_, st.st_mode & 07777) != 0) return NewOsError("open", path, errno);
  }
  return nullptr;
}

Error FileReplacer::Write(std::string_view bytes) {
  if (truncate_) {
    truncate_ = false;
    if (ftruncate(fd_, 0) != 0) return NewOsError("truncate", path_, errno);
  }
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return NewOsError("write", path_, errno);
    }
    if (n == 0) return NewOsError("write", path_, EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return nullptr;
}

Error FileReplacer::Commit() {
  if (temp_.empty()) {
    // In place. A regular file is flushed; a device has nothing to flush.
    struct stat st {};
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd_) != 0) {
      return NewOsError("sync", path_, errno);
    }
    close(fd_);
    fd_ = -1;
    committed_ = true;
    return nullptr;
  }
  if (fsync(fd_) != 0) return NewOsError("sync", path_, errno);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return NewOsError("close", path_, errno);
  if (rename(temp_.c_str(), target_.c_str()) != 0) return NewOsError("rename", path_, errno);
  committed_ = true;
  // Make the rename itself durable. The new contents are in place already,
  // so a folder that cannot be flushed is no reason to report a failure.
  const std::string folder = folder_.empty() ? std::string(".") : folder_;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return nullptr;
}

}  // namespace varnel::json::detail
