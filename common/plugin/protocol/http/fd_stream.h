// Byte streams over file descriptors, for the process's standard input and
// output. The descriptors are not closed by these objects.
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_FD_STREAM_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_FD_STREAM_H_

#include <memory>
#include <string>

#include "common/plugin/protocol/stream.h"

namespace varnel::protocol::http {

// A reader of `fd`, one read(2) per call (retried on EINTR, waiting when the
// descriptor is non-blocking). Errors read "read <name>: <reason>".
std::shared_ptr<Reader> NewFdReader(int fd, std::string name);

// A writer to `fd` that writes all bytes, looping on partial writes and
// EINTR. A failure (EPIPE when the reader has gone, with SIGPIPE ignored)
// comes back as "write <name>: <reason>".
std::shared_ptr<Writer> NewFdWriter(int fd, std::string name);

}  // namespace varnel::protocol::http

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_FD_STREAM_H_
