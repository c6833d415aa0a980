// Lexical path helpers with the usual POSIX rules. They only look at the
// text; nothing here touches the file system.
#ifndef VARNEL_COMMON_RUNTIME_UTIL_PATH_H_
#define VARNEL_COMMON_RUNTIME_UTIL_PATH_H_

#include <string>
#include <string_view>

namespace varnel::util {

// The last element of `path` after trailing slashes are removed: "." for an
// empty path, "/" for a path made only of slashes.
std::string BaseName(std::string_view path);

// Everything before the final "/" of `path`, cleaned with CleanPath: "."
// when the path holds no "/", "/" when the final "/" is the first character.
std::string DirName(std::string_view path);

// The shortest lexically equal path: repeated slashes collapsed, "."
// elements dropped, ".." elements resolved against the element before them
// (and dropped at the start of a rooted path), no trailing slash except for
// "/" itself; "." when nothing remains.
std::string CleanPath(std::string_view path);

}  // namespace varnel::util

#endif  // VARNEL_COMMON_RUNTIME_UTIL_PATH_H_
