// The session details reader: finds the file in which the Relvo
// remote-support client keeps its current session, pulls the session ID out
// of it with the configured pattern, and pairs it with the instance
// thumbprint into the report's Relvo section.
//
// Linux only: the templates probed are RemoteFilePath.RelvoLinuxFilePaths.
// The reader keeps no state and logs nothing; failures go to the caller.
// Every existence probe of this package goes through fileExistsFunc, so tests
// can replace the file system's answer.
#ifndef VARNEL_SRC_DATAREADER_SESSION_DETAILS_H_
#define VARNEL_SRC_DATAREADER_SESSION_DETAILS_H_

#include <functional>
#include <string>
#include <utility>

#include "common/exception/error.h"
#include "model/remoteAccess/kafka_message.h"
#include "src/conf/config.h"

namespace varnel::dataReader {

// True when `path` names an existing entry that is not a directory (symbolic
// links are followed). False when it is missing or a directory, and also when
// its status cannot be read for any other reason (a parent that denies
// access or is not a directory, a name that is too long, a NUL byte in the
// name). Never fails.
bool fileExists(const std::string& path);

// The existence probe used by this package; fileExists unless replaced.
inline std::function<bool(const std::string&)> fileExistsFunc = fileExists;

// What GetRemoteDetailsForRelvo found.
struct RelvoDetails {
  std::string SessionID;   // "" whenever err is set
  std::string ThumbPrint;  // always the thumbprint given, unchanged
  Error err;
};

// Reads the client's current session ID.
//
// The thumbprint, trimmed of Unicode white space, fills each template of
// remoteFilePath.RelvoLinuxFilePaths.Paths in list order by printf rules (a
// template without, or with other or several conversions, still gives a path
// and the probe goes on); the first path that fileExistsFunc accepts is the
// session file. Its whole content is searched for the leftmost-first match of
// `sessionIDRegex` (RE2 syntax; compiled only once the file is open, so an
// invalid pattern goes unnoticed while no session file exists), each byte
// that is not UTF-8 counting as U+FFFD; the session ID is the match with
// every "s=" removed in one left-to-right pass.
//
// A blank thumbprint, no template, no existing file, an empty file or no
// match give SessionID "" and no error. Errors: "open PATH: reason" or "read
// PATH: reason" (reason in lower case, e.g. "permission denied") when the
// file cannot be opened or read, and the engine's description of an invalid
// pattern.
RelvoDetails GetRemoteDetailsForRelvo(const conf::RemoteFilePath& remoteFilePath, const std::string& thumbPrint,
                                      const std::string& sessionIDRegex);

// The report with MsgRelvo filled by GetRemoteDetailsForRelvo and every other
// field zero, returned also on failure. A failure comes back as a new plain
// error "RelvoError[<the reader's error text>]".
std::pair<remoteAccess::KafkaMessage, Error> GetRemoteAccessDetails(const conf::RemoteFilePath& remoteFilePath,
                                                                    const std::string& thumbPrint,
                                                                    const std::string& sessionIDRegex);

}  // namespace varnel::dataReader

#endif  // VARNEL_SRC_DATAREADER_SESSION_DETAILS_H_
