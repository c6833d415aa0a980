// RotatingFileWriter: a log file that is rotated by size.
//
// The first write appends to the existing file, or creates the file (mode
// 0600) and, when missing, its folder (mode 0755). When a write would take
// the file past the maximum size, the file is renamed to a backup named
//   <base>-<YYYY-MM-DD>T<HH-MM-SS>.<mmm><ext>     (UTC time of rotation)
// e.g. varnel-2024-03-05T14-07-09.042.log, and a new file with the mode of
// the old one is started. After each rotation (and on the first open) the
// backups are tidied: backups beyond the count and backups older than the
// age are deleted, the remaining ones are compressed with gzip into
// "<backup>.gz". A single write longer than the maximum size fails.
//
// Used from one thread; not locked.
#ifndef VARNEL_COMMON_RUNTIME_LOGGER_ROTATING_WRITER_H_
#define VARNEL_COMMON_RUNTIME_LOGGER_ROTATING_WRITER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/exception/error.h"
#include "common/runtime/logger/writer.h"

namespace varnel::logger {

class RotatingFileWriter final : public WriteCloser {
 public:
  struct Options {
    std::string fileName;   // path of the log file
    int64_t maxBytes = 0;   // largest file size in bytes (must be above 0)
    int maxBackups = 0;     // backups kept; 0 or below keeps all
    int maxAgeDays = 0;     // backups older than this are deleted; 0 or below keeps all
    bool compress = false;  // gzip the backups
    // The clock for backup names and ages; the system clock when empty.
    std::function<std::chrono::system_clock::time_point()> now;
  };

  explicit RotatingFileWriter(Options options);
  ~RotatingFileWriter() override;
  RotatingFileWriter(const RotatingFileWriter&) = delete;
  RotatingFileWriter& operator=(const RotatingFileWriter&) = delete;

  // Appends `data` to the file, rotating first when the file would grow past
  // the maximum size. Fails, writing nothing, when `data` alone is longer
  // than the maximum size, or when the file cannot be opened or rotated.
  varnel::Error Write(std::string_view data) override;

  // Closes the file. A later Write opens it again.
  varnel::Error Close() override;

  // Rotates now: the current file becomes a backup and a new, empty file is
  // started.
  varnel::Error Rotate();

  // The backup name for a rotation at `when`, e.g. /var/log/app-2024-03-05T14-07-09.042.log
  // for /var/log/app.log.
  static std::string BackupName(std::string_view fileName, std::chrono::system_clock::time_point when);

 private:
  std::chrono::system_clock::time_point now() const;
  varnel::Error openExistingOrNew(std::size_t writeLen);
  varnel::Error openNew();
  varnel::Error writeAll(std::string_view data);
  void mill();

  Options options_;
  int fd_ = -1;
  int64_t size_ = 0;
};

}  // namespace varnel::logger

#endif  // VARNEL_COMMON_RUNTIME_LOGGER_ROTATING_WRITER_H_
