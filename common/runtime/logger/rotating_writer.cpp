/*
 * Implements a size-limited log file. Write opens the file lazily through openExistingOrNew, calls
 * Rotate when the next write would pass maxBytes, and then writeAll appends the data and advances
 * size_. Rotation renames the current file to a timestamped backup built by BackupName, opens a
 * fresh file with the old file's mode and owner, and then mill prunes and compresses the backups.
 * mill recognises backups by parsing the same stamp shape that backupTimestamp writes, so the two
 * must stay in step. fd_ below zero means closed, and size_ tracks the bytes in the open file.
 */
#include "common/runtime/logger/rotating_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/format/format.h"
#include "common/os/env.h"
#include "common/os/os.h"

namespace varnel::logger {
namespace {

using Clock = std::chrono::system_clock;

// Reads errno at call time, so it must be called before any other call that may change errno.
std::string errnoText() { return std::strerror(errno); }

// Directory part of a path: "." when there is no slash and "/" for a root-level file, so "/x.log"
// gives "/" and "a/b/c.log" gives "a/b".
std::string_view dirOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Text after the last slash, or the whole path when there is none; "a.b/x.tar.gz" gives
// "x.tar.gz".
std::string_view baseOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension of a file name: from its last "." on, or empty.
std::string_view extOf(std::string_view base) {
  // Only the final suffix counts, so "x.tar.gz" gives ".gz", and ".hidden" is its own whole
  // extension.
  const std::size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

// Creates `dir` and its missing parents with mode 0755.
bool makeDirs(const std::string& dir) {
  struct stat st;
  // An existing path counts as success only when it is a directory; a plain file at that path
  // makes the call fail.
  if (os::Current().Stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string_view parent = dirOf(dir);
  // Parents are created first; the recursion stops once dirOf yields the same string, as for "."
  // or "/", and a parent failure surfaces through the Mkdir below.
  if (parent != dir && !parent.empty()) makeDirs(std::string(parent));
  // EEXIST counts as success, which covers a directory created between the Stat and the Mkdir.
  return os::Current().Mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

// Digits are gathered backwards into buf, then zero-padded to `width` and emitted in reverse: 7
// with width 3 gives "007", while 12345 with width 4 stays "12345". Expects a non-negative value.
void appendDigits(std::string& out, int value, int width) {
  char buf[16];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

// "2006-01-02T15-04-05.000" for `when` in UTC.
std::string backupTimestamp(Clock::time_point when) {
  // Flooring to milliseconds first makes hh_mm_ss report subseconds in milliseconds, which fits
  // the three-digit field. Subtracting the day's midnight leaves the time within the day.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(when);
  const auto day = std::chrono::floor<std::chrono::days>(ms);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss hms(ms - day);
  std::string out;
  appendDigits(out, static_cast<int>(ymd.year()), 4);
  out.push_back('-');
  appendDigits(out, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
  out.push_back('-');
  appendDigits(out, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
  out.push_back('T');
  appendDigits(out, static_cast<int>(hms.hours().count()), 2);
  out.push_back('-');
  appendDigits(out, static_cast<int>(hms.minutes().count()), 2);
  out.push_back('-');
  appendDigits(out, static_cast<int>(hms.seconds().count()), 2);
  out.push_back('.');
  appendDigits(out, static_cast<int>(hms.subseconds().count()), 3);
  return out;
}

// Reads a time stamp written by backupTimestamp; nullopt for anything else.
std::optional<Clock::time_point> parseBackupTimestamp(std::string_view text) {
  // Each 'd' must be an ASCII digit and every other character must match exactly, so the fixed
  // length of 23 also rules out any extra suffix.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd-dd-dd.ddd";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  // Reads n digits starting at `at`; the shape check guarantees they are digits, so num(0, 4) on
  // "2024-..." yields 2024.
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const std::chrono::year_month_day ymd{std::chrono::year(num(0, 4)), std::chrono::month(num(5, 2)),
                                        std::chrono::day(num(8, 2))};
  const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
  // year_month_day::ok rejects impossible dates such as a 30th of February. Milliseconds need no
  // range check because three digits cap them at 999.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return Clock::time_point(std::chrono::sys_days(ymd).time_since_epoch() + std::chrono::hours(hour) +
                           std::chrono::minutes(minute) + std::chrono::seconds(second) +
                           std::chrono::milliseconds(num(20, 3)));
}

// The timestamp comes from the name, not from the file's times, and sorting and the age check use
// it.
struct backupFile {
  std::string name;  // file name within the folder
  Clock::time_point timestamp;
};

// Compresses `src` into `dst` with gzip, giving `dst` the mode and owner of
// `src`, and removes `src`. On failure `src` stays and `dst` is removed.
bool compressFile(const std::string& src, const std::string& dst) {
  os::Env& env = os::Current();
  const int in = env.Open(src.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return false;
  struct stat st;
  if (env.Fstat(in, &st) != 0) {
    env.Close(in);
    return false;
  }
  // The file is created with the source's permission bits; the Fchmod below repeats them because
  // the umask can narrow the mode given to open.
  const int out = env.Open(dst.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    env.Close(in);
    return false;
  }
  (void)env.Fchmod(out, st.st_mode & 07777);
  (void)env.Fchown(out, st.st_uid, st.st_gid);
  // zlib writes and closes the compressed file's descriptor itself.
  gzFile gz = ::gzdopen(out, "wb");
  bool ok = gz != nullptr;
  // When gzdopen fails the descriptor is still ours to close; on success gzclose closes it.
  if (!ok) env.Close(out);
  std::vector<char> buf(64 * 1024);
  while (ok) {
    // Copies in 64 KiB chunks. A read of 0 ends the loop at end of file, and a negative read marks
    // a failure and ends it too.
    const ssize_t n = os::ReadSome(in, buf.data(), buf.size());
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (::gzwrite(gz, buf.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) ok = false;
  }
  // gzclose flushes the remaining compressed data, so its result also decides success.
  if (gz != nullptr && ::gzclose(gz) != Z_OK) ok = false;
  env.Close(in);
  if (!ok) {
    env.Unlink(dst.c_str());
    return false;
  }
  // The source is removed only after the .gz has been fully written and closed.
  env.Unlink(src.c_str());
  return true;
}

}  // namespace

RotatingFileWriter::RotatingFileWriter(Options options) : options_(std::move(options)) {}

RotatingFileWriter::~RotatingFileWriter() { (void)Close(); }

// The injected clock, when set, drives backup names and age cutoffs; otherwise os::Now's seconds
// and nanoseconds are converted to a system_clock duration.
Clock::time_point RotatingFileWriter::now() const {
  if (options_.now) return options_.now();
  const struct timespec ts = os::Now();
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                       std::chrono::nanoseconds(ts.tv_nsec)));
}

// Puts "-" and the stamp between the stem and the last extension and keeps the directory prefix,
// so "a.b/x.tar.gz" gives prefix "a.b/", stem "x.tar" and ext ".gz".
std::string RotatingFileWriter::BackupName(std::string_view fileName, Clock::time_point when) {
  const std::string_view base = baseOf(fileName);
  const std::string_view ext = extOf(base);
  std::string out(fileName.substr(0, fileName.size() - base.size()));
  out.append(base.substr(0, base.size() - ext.size()));
  out.push_back('-');
  out.append(backupTimestamp(when));
  out.append(ext);
  return out;
}

varnel::Error RotatingFileWriter::Write(std::string_view data) {
  const auto length = static_cast<int64_t>(data.size());
  // The check runs before anything is opened, so an oversized write neither creates nor rotates a
  // file.
  if (length > options_.maxBytes) {
    return NewError(format::Sprintf("write length %d exceeds maximum file size %d", length, options_.maxBytes));
  }
  if (fd_ < 0) {
    // The length is passed so that a nearly full existing file is rotated instead of appended to.
    if (varnel::Error err = openExistingOrNew(data.size())) return err;
  }
  // Reaching the limit exactly is allowed: with maxBytes 10, a 6-byte file takes a 4-byte write,
  // while a 10-byte file rotates before a 1-byte write.
  if (size_ + length > options_.maxBytes) {
    if (varnel::Error err = Rotate()) return err;
  }
  return writeAll(data);
}

// Loops because Write may write only part of the data. EINTR retries; any other error returns,
// with size_ already counting the bytes written.
varnel::Error RotatingFileWriter::writeAll(std::string_view data) {
  os::Env& env = os::Current();
  while (!data.empty()) {
    const ssize_t n = env.Write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return NewError("write " + options_.fileName + ": " + errnoText());
    }
    size_ += n;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return nullptr;
}

varnel::Error RotatingFileWriter::Close() {
  if (fd_ < 0) return nullptr;
  const int rc = os::Current().Close(fd_);
  // fd_ is reset even when close fails, so the next Write reopens the file instead of using that
  // descriptor.
  fd_ = -1;
  if (rc != 0) return NewError("close " + options_.fileName + ": " + errnoText());
  return nullptr;
}

varnel::Error RotatingFileWriter::Rotate() {
  // A Close failure stops the rotation before any rename. mill runs only after a new file is open.
  if (varnel::Error err = Close()) return err;
  if (varnel::Error err = openNew()) return err;
  mill();
  return nullptr;
}

varnel::Error RotatingFileWriter::openExistingOrNew(std::size_t writeLen) {
  // mill runs here so existing backups are tidied even when no rotation follows.
  mill();
  struct stat st;
  if (os::Current().Stat(options_.fileName.c_str(), &st) != 0) {
    if (errno == ENOENT) return openNew();
    return NewError("error getting log file info: " + errnoText());
  }
  // With maxBytes 10, a 9-byte file receiving a 2-byte write is rotated at once.
  if (st.st_size + static_cast<int64_t>(writeLen) > options_.maxBytes) return Rotate();
  const int fd = os::Current().Open(options_.fileName.c_str(), O_APPEND | O_WRONLY | O_CLOEXEC, 0);
  // The old file still exists, so openNew renames it to a backup.
  if (fd < 0) return openNew();  // unusable old file: start a new one
  fd_ = fd;
  // size_ starts from the on-disk size because O_APPEND writes go after the existing content.
  size_ = st.st_size;
  return nullptr;
}

varnel::Error RotatingFileWriter::openNew() {
  const std::string dir(dirOf(options_.fileName));
  if (!makeDirs(dir)) return NewError("can't make directories for new logfile: " + errnoText());
  os::Env& env = os::Current();
  // 0600 applies only to a brand new file; a replaced file passes its own mode on.
  mode_t mode = 0600;
  struct stat st;
  const bool replacing = env.Stat(options_.fileName.c_str(), &st) == 0;
  if (replacing) {
    mode = st.st_mode & 07777;
    const std::string backup = BackupName(options_.fileName, now());
    if (env.Rename(options_.fileName.c_str(), backup.c_str()) != 0) {
      return NewError("can't rename log file: " + errnoText());
    }
  }
  const int fd = env.Open(options_.fileName.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return NewError("can't open new logfile: " + errnoText());
  if (replacing) {
    // The new file takes over the old one's permissions (not narrowed by the
    // umask) and, where allowed, its owner.
    (void)env.Fchmod(fd, mode);
    (void)env.Fchown(fd, st.st_uid, st.st_gid);
  }
  fd_ = fd;
  size_ = 0;
  return nullptr;
}

void RotatingFileWriter::mill() {
  // With nothing to prune or compress, the directory is not even listed.
  if (options_.maxBackups <= 0 && options_.maxAgeDays <= 0 && !options_.compress) return;
  const std::string dir(dirOf(options_.fileName));
  const std::string_view base = baseOf(options_.fileName);
  const std::string_view ext = extOf(base);
  // Backups match <stem>-<stamp><ext> or <stem>-<stamp><ext>.gz, the shapes that BackupName and
  // compression produce.
  const std::string prefix = std::string(base.substr(0, base.size() - ext.size())) + "-";
  const std::string gzExt = std::string(ext) + ".gz";

  os::Env& env = os::Current();
  std::vector<std::string> names;
  if (env.ListFolder(dir.c_str(), &names) != 0) return;
  std::vector<backupFile> files;
  for (const std::string& entry : names) {
    const std::string_view name = entry;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = name.substr(prefix.size());
    // ".gz" is tried before the plain extension, so with ".log" the name "app-<stamp>.log.gz"
    // yields the stamp; with an empty ext, the plain branch matches and strips nothing.
    if (rest.size() >= gzExt.size() && rest.substr(rest.size() - gzExt.size()) == gzExt) {
      rest.remove_suffix(gzExt.size());
    } else if (rest.size() >= ext.size() && rest.substr(rest.size() - ext.size()) == ext) {
      rest.remove_suffix(ext.size());
    } else {
      continue;
    }
    const std::optional<Clock::time_point> when = parseBackupTimestamp(rest);
    if (!when) continue;
    struct stat st;
    const std::string path = dir + "/" + std::string(name);
    // Lstat with S_ISREG keeps symlinks and directories out of the list, so mill never deletes or
    // compresses them.
    if (env.Lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({std::string(name), *when});
  }
  // Newest first; stable_sort keeps listing order for equal stamps, which a backup and its .gz
  // share.
  std::stable_sort(files.begin(), files.end(),
                   [](const backupFile& a, const backupFile& b) { return a.timestamp > b.timestamp; });

  std::vector<std::string> remove;
  if (options_.maxBackups > 0 && static_cast<std::size_t>(options_.maxBackups) < files.size()) {
    // A backup and its compressed form count as one.
    std::vector<std::string> preserved;
    std::vector<backupFile> remaining;
    // Files are walked newest first, adding each distinct uncompressed name. Once more names than
    // maxBackups are seen, that file and every older one are removed; with maxBackups 2, the files
    // T3, T3.gz, T2 and T1 keep T3, T3.gz and T2.
    for (backupFile& f : files) {
      std::string plain = f.name;
      if (plain.size() > 3 && plain.ends_with(".gz")) plain.resize(plain.size() - 3);
      if (std::find(preserved.begin(), preserved.end(), plain) == preserved.end()) preserved.push_back(plain);
      if (preserved.size() > static_cast<std::size_t>(options_.maxBackups)) {
        remove.push_back(f.name);
      } else {
        remaining.push_back(std::move(f));
      }
    }
    files = std::move(remaining);
  }
  if (options_.maxAgeDays > 0) {
    // Counts 24-hour days back from now(), applied to what the count pruning kept; maxAgeDays 1 at
    // 14:07 removes backups stamped before 14:07 the previous day.
    const Clock::time_point cutoff = now() - std::chrono::hours(24) * options_.maxAgeDays;
    std::vector<backupFile> remaining;
    for (backupFile& f : files) {
      if (f.timestamp < cutoff) {
        remove.push_back(f.name);
      } else {
        remaining.push_back(std::move(f));
      }
    }
    files = std::move(remaining);
  }
  // Deletion comes before compression, so removed backups are never compressed; unlink failures
  // are ignored.
  for (const std::string& name : remove) env.Unlink((dir + "/" + name).c_str());
  if (options_.compress) {
    for (const backupFile& f : files) {
      // A failed compression leaves the plain backup in place, so a later mill tries it again.
      if (f.name.ends_with(".gz")) continue;
      const std::string path = dir + "/" + f.name;
      (void)compressFile(path, path + ".gz");
    }
  }
}

}  // namespace varnel::logger
