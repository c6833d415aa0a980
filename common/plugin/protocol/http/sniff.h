// Content sniffing for response bodies that carry no "Content-Type".
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_SNIFF_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_SNIFF_H_

#include <string>
#include <string_view>

namespace varnel::protocol::http {

// How many leading bytes DetectContentType looks at.
inline constexpr std::size_t kSniffLength = 512;

// The media type of `data` by the WHATWG MIME Sniffing rules for content of
// unknown type (scriptable types included), judged on its first kSniffLength
// bytes: HTML, XML, PDF, PostScript, byte order marks, image, audio/video and
// archive signatures; then "text/plain; charset=utf-8" when no binary bytes
// occur (JSON included), else "application/octet-stream". Text types carry a
// charset parameter. Never fails.
std::string DetectContentType(std::string_view data);

}  // namespace varnel::protocol::http

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_SNIFF_H_
