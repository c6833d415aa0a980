// Reading a session file for one search, without copying it.
//
// The Relvo client's session file may be of any size, so it is not read onto
// the heap: a regular file is mapped read-only and its pages come straight
// from the page cache. Only other kinds of file (a device, a pipe), which
// cannot be mapped, are read into memory.
#ifndef VARNEL_SRC_DATAREADER_SESSION_FILE_H_
#define VARNEL_SRC_DATAREADER_SESSION_FILE_H_

#include <functional>
#include <string>
#include <string_view>

#include "common/exception/error.h"

namespace varnel::dataReader {

// Opens `path`, hands its whole content to `use`, and closes it again; the
// view is valid only during the call. An empty file is not mapped.
//
// If a mapped page cannot be read while `use` runs (the writer truncated the
// file, or the device failed), it reads as zeros instead of killing the
// process with SIGBUS, and the call fails, whatever `use` returned.
//
// Returns an error "open PATH: reason" when the file cannot be opened (a
// socket, a missing permission, a path holding a NUL byte), "read PATH:
// reason" when it cannot be read or mapped ("read PATH: file shrank while
// being read" when it was truncated meanwhile), and otherwise
// what `use` returns. A pipe or device is opened without blocking, so one
// without a writer reads as empty instead of hanging the plugin.
Error ReadSessionFile(const std::string& path, const std::function<Error(std::string_view)>& use);

}  // namespace varnel::dataReader

#endif  // VARNEL_SRC_DATAREADER_SESSION_FILE_H_
