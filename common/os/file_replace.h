// Replaces a file's contents so that no reader ever sees a torn file. The
// JSON serializer writes the plugin's state files through it.
//
// The new contents go to a temporary file in the target's own folder, which
// is flushed to disk and then renamed over the target: an interrupted run
// leaves the old file or the new one. A target that is a symbolic link keeps
// the link; the file it leads to is replaced. A replaced file keeps its
// permission bits and (where the process may set them) its owner and group; a
// new one gets rw-rw-rw- less the process's file-creation mask.
//
// Two cases are written in place instead (opened, truncated, written):
//   - a target that exists but is not a regular file (a character device such
//     as /dev/null, a pipe), since a device node must never be swapped for a
//     plain file;
//   - an existing file that may be written while its folder may not (no
//     temporary file can be made there). It is truncated only when the whole
//     new text is ready, but a failure while writing can leave it torn.
// Replacing a file gives its name a new inode: other hard links to the old
// file keep the old contents.
//
// A run killed between creating its temporary file and the rename leaves
// that file behind. Before it makes its own, Open removes such leftovers of
// the same target: regular files named exactly ".<name>.<12 hex digits>.tmp"
// and last written more than kStaleTempAge ago. Nothing else is removed.
//
// Usage: Open, then Write any number of times, then Commit. Destroying the
// object before a successful Commit removes the temporary file and leaves the
// target as it was (in place, as far as it was written).
#ifndef VARNEL_COMMON_OS_FILE_REPLACE_H_
#define VARNEL_COMMON_OS_FILE_REPLACE_H_

#include <chrono>
#include <string>
#include <string_view>

#include "common/exception/error.h"

namespace varnel::os {

// How old a leftover temporary file must be before Open removes it: far
// longer than any run takes to write and rename its own.
inline constexpr std::chrono::seconds kStaleTempAge{300};

class FileReplacer {
 public:
  FileReplacer() = default;
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;
  ~FileReplacer();

  // Prepares to replace the file at `path`. Fails with an OsError "open" when
  // the file could not be created or opened for writing: a missing folder, no
  // write permission on an existing file or on the folder of a new one, a
  // directory at `path`, a read-only file system, a loop of links.
  Error Open(const std::string& path);

  // Writes all of `bytes`. Fails with an OsError "write" (a full disk, ...)
  // or "truncate".
  Error Write(std::string_view bytes);

  // Makes the written bytes the file's contents. Fails with an OsError
  // ("sync", "close", "rename") and then leaves the target as it was.
  Error Commit();

 private:
  std::string path_;    // as the caller named it, for messages
  std::string target_;  // the file to replace, after following links
  std::string folder_;  // the target's folder, "" for the working directory
  std::string temp_;    // the temporary file; empty when writing in place
  int fd_ = -1;
  bool truncate_ = false;  // in place: empty the file before the first write
  bool committed_ = false;
};

}  // namespace varnel::os

#endif  // VARNEL_COMMON_OS_FILE_REPLACE_H_
