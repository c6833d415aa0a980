// Small text helpers shared by the HTTP request reader and response writer.
#ifndef VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_TEXT_H_
#define VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_TEXT_H_

#include <string>
#include <string_view>

namespace varnel::protocol::http {

// Whether `c` may appear in an HTTP token (method, header field name):
// letters, digits and !#$%&'*+-.^_`|~.
bool IsTokenByte(unsigned char c);

// Whether `s` is a non-empty HTTP token.
bool IsToken(std::string_view s);

// `s` without leading and trailing spaces and tabs.
std::string_view TrimSpaceTab(std::string_view s);

// `s` in double quotes for error texts: quote and backslash escaped, control
// bytes and bytes that are not valid UTF-8 written as escapes (\n, \x01, ...).
std::string Quote(std::string_view s);

}  // namespace varnel::protocol::http

#endif  // VARNEL_COMMON_PLUGIN_PROTOCOL_HTTP_TEXT_H_
