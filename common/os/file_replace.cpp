#include "common/os/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/os/env.h"
#include "common/os/os.h"
#include "common/os/os_error.h"

namespace varnel::os {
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
  if (Current().Random(&r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
    const timespec ts = Current().RealTime();
    r = static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(ts.tv_sec) << 20) ^
        (static_cast<std::uint64_t>(getpid()) << 40);
  }
  r += counter.fetch_add(0x9E3779B97F4A7C15ULL);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%012llx", static_cast<unsigned long long>(r & 0xFFFFFFFFFFFFULL));
  return buf;
}

constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kSuffixDigits = 12;

// Whether `name` is one of this program's temporary names for the target
// `base`: "." base "." twelve lower-case hex digits ".tmp", nothing else.
bool IsTempNameFor(std::string_view name, std::string_view base) {
  if (name.size() != 1 + base.size() + 1 + kSuffixDigits + kTempEnd.size()) return false;
  if (name[0] != '.' || name.substr(1, base.size()) != base || name[1 + base.size()] != '.') return false;
  if (name.substr(name.size() - kTempEnd.size()) != kTempEnd) return false;
  for (char c : name.substr(2 + base.size(), kSuffixDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes temporary files that earlier runs left beside the target when they
// were killed between creating one and renaming it. Only regular files of the
// exact temporary name of this target, last written more than
// kStaleTempAge ago, are touched: a run writing its own right now is never
// disturbed. Failures are ignored; they only leave a stale file behind.
void RemoveStaleTemps(const std::string& folder, const std::string& base) {
  Env& env = Current();
  std::vector<std::string> names;
  if (env.ListFolder(folder.empty() ? "." : folder.c_str(), &names) != 0) return;
  const time_t now = env.RealTime().tv_sec;
  for (const std::string& name : names) {
    if (!IsTempNameFor(name, base)) continue;
    const std::string path = folder + name;
    struct stat st {};
    if (env.Lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < kStaleTempAge.count()) continue;
    env.Unlink(path.c_str());
  }
}

}  // namespace

FileReplacer::~FileReplacer() {
  Env& env = Current();
  if (fd_ >= 0) env.Close(fd_);
  if (!committed_ && !temp_.empty()) env.Unlink(temp_.c_str());
}

Error FileReplacer::Open(const std::string& path) {
  path_ = path;
  if (path.find('\0') != std::string::npos) return NewOsError("open", path, EINVAL);

  // Follow symbolic links one at a time, so that a link to a file that does
  // not exist yet still leads to where that file is to be created.
  Env& env = Current();
  std::string p = path;
  struct stat st {};
  bool exists = false;
  for (int links = 0;; ++links) {
    if (env.Lstat(p.c_str(), &st) != 0) {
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
      const ssize_t n = env.Readlink(p.c_str(), link.data(), link.size());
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
    fd_ = env.Open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0);
    if (fd_ < 0) return NewOsError("open", path, errno);
    return nullptr;
  }
  // Replacing a file must not succeed where writing it would be refused.
  if (exists && env.AccessWrite(p.c_str()) != 0) {
    return NewOsError("open", path, errno);
  }

  // A hidden name beside the target; the target's name is shortened so that
  // the whole stays within the 255 bytes a file name may have.
  const std::string base = p.substr(folder_.size()).substr(0, 200);
  RemoveStaleTemps(folder_, base);
  for (int attempt = 0;; ++attempt) {
    std::string temp = folder_ + "." + base + "." + UniqueSuffix() + ".tmp";
    // An existing file's bits are applied below; until then nobody else may read.
    fd_ = env.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd_ >= 0) {
      temp_ = std::move(temp);
      break;
    }
    const int err = errno;
    if (exists && (err == EACCES || err == EPERM)) {
      // The file may be written but its folder may not: write it in place, as
      // before, so that such an installation keeps working. Truncation waits
      // for the first write, which comes only once the text is complete.
      fd_ = env.Open(p.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0);
      if (fd_ < 0) return NewOsError("open", path, errno);
      truncate_ = true;
      return nullptr;
    }
    if (err != EEXIST || attempt == 100) return NewOsError("open", path, err);
  }
  if (exists) {
    // The owner first: changing it may clear the set-user-ID bit. A process
    // that may not give the file away keeps it as its own.
    if (env.Fchown(fd_, st.st_uid, st.st_gid) != 0 && errno != EPERM) return NewOsError("open", path, errno);
    if (env.Fchmod(fd_, st.st_mode & 07777) != 0) return NewOsError("open", path, errno);
  }
  return nullptr;
}

Error FileReplacer::Write(std::string_view bytes) {
  if (truncate_) {
    truncate_ = false;
    if (Current().Ftruncate(fd_, 0) != 0) return NewOsError("truncate", path_, errno);
  }
  if (const int err = WriteAll(fd_, bytes); err != 0) return NewOsError("write", path_, err);
  return nullptr;
}

Error FileReplacer::Commit() {
  Env& env = Current();
  if (temp_.empty()) {
    // In place. A regular file is flushed; a device has nothing to flush.
    struct stat st {};
    if (env.Fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && env.Fsync(fd_) != 0) {
      return NewOsError("sync", path_, errno);
    }
    env.Close(fd_);
    fd_ = -1;
    committed_ = true;
    return nullptr;
  }
  if (env.Fsync(fd_) != 0) return NewOsError("sync", path_, errno);
  const int fd = fd_;
  fd_ = -1;
  if (env.Close(fd) != 0) return NewOsError("close", path_, errno);
  if (env.Rename(temp_.c_str(), target_.c_str()) != 0) return NewOsError("rename", path_, errno);
  committed_ = true;
  // Make the rename itself durable. The new contents are in place already,
  // so a folder that cannot be flushed is no reason to report a failure.
  const std::string folder = folder_.empty() ? std::string(".") : folder_;
  const int dir = env.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir >= 0) {
    env.Fsync(dir);
    env.Close(dir);
  }
  return nullptr;
}

}  // namespace varnel::os
