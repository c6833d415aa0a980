/*
 * Implements the text-only path helpers. BaseName trims trailing slashes and keeps the last
 * element. DirName cuts the path after its last slash and hands the rest to CleanPath. CleanPath
 * splits on slashes, drops empty and "." elements and resolves ".." against a stack of kept
 * elements.
 */
#include "common/runtime/util/path.h"

#include <vector>

namespace varnel::util {

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Only slashes were left, as in "///".
  if (path.empty()) return "/";
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string DirName(std::string_view path) {
  // For "//prog" the cut keeps "//", which CleanPath reduces to "/".
  std::size_t slash = path.rfind('/');
  // Keep the final slash so that "/x" cleans to "/" and "x" to ".".
  return CleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t leadingDotDots = 0;  // ".." elements kept at the start of a relative path
  std::size_t pos = 0;
  // "<=" lets the element after the final slash be read. An empty path reads one empty element and
  // ends as ".".
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the element before it unless that element is itself a leading "..":
      // "../a/.." gives "..", and "a/../.." gives "..".
      if (parts.size() > leadingDotDots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
        ++leadingDotDots;
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  if (rooted) out += '/';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  if (out.empty()) out = ".";
  return out;
}

}  // namespace varnel::util
