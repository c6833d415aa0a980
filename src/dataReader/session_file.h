// Reading a session file for one search, without copying it.
//
// The Relvo client's session file may be of any size, so it is not read onto
// the heap: a regular file is mapped read-only and its pages come straight
// from the page cache. Regular files of at most 64 KiB, for which mapping
// costs more than copying, and other kinds of file (a device, a pipe), which
// cannot be mapped, are read into memory.
#ifndef VARNEL_SRC_DATAREADER_SESSION_FILE_H_
#define VARNEL_SRC_DATAREADER_SESSION_FILE_H_

#include <functional>
#include <string>
#include <string_view>

#include "common/exception/error.h"

namespace varnel::dataReader {

// Opens `path`, hands its whole content to `use`, and closes it again; the
// view is valid only during the call. An empty or small file is not mapped.
//
// SIGBUS while a file is mapped. The kernel raises SIGBUS when a mapped page
// has no file behind it any more: the Relvo client truncated the file while
// it was being searched, or the device failed. Left alone, that
// signal would kill the plugin before it answers the agent. So, for the
// length of the call, and only then, ReadSessionFile installs a process-wide
// SIGBUS handler. A fault inside the mapping puts a page of zeros in place of
// the lost one, the search goes on, and the call fails at its end whatever
// `use` returned. A SIGBUS from anywhere else, or one sent by another
// process, goes to the disposition that was there before (by default, the
// process dies as it would have). On return the previous disposition is back.
// What a caller must know:
//  - The disposition of SIGBUS is process-wide: no other thread may install
//    its own SIGBUS handler, or map and read files that may shrink, during the
//    call. The plugin runs on one thread; calls must not nest.
//  - `use` may see zeros where the file lost its bytes; its result is then
//    discarded, so it must not act on the content beyond returning a value.
//  - The search reads only the pages near its answer, so a truncation behind
//    the answer may go unnoticed: the answer then came from bytes that were
//    still in the file.
//
Error ReadSessionFile(const std::string& path, const std::function<Error(std::string_view)>& use);

}  // namespace varnel::dataReader

#endif  // VARNEL_SRC_DATAREADER_SESSION_FILE_H_
