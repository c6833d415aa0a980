// UTF-8 validation shared by the JSON encoder and decoder (internal).
//
// Both sides treat bad bytes the same way: a byte that does not begin a
// complete, valid UTF-8 sequence (shortest form, no surrogates, at most
// U+10FFFF) counts as one invalid byte on its own, and the scan goes on with
// the next byte. The encoder writes such a byte as \ufffd; the decoder
// replaces it by the three bytes of U+FFFD.
#ifndef VARNEL_COMMON_JSON_UTF8_H_
#define VARNEL_COMMON_JSON_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::json::utf8 {

// The length (2, 3 or 4) of the valid multi-byte sequence at the start of
// `s`, or 0 when s[0] does not begin one. `s` must not be empty and s[0] must
// be 0x80 or above.
std::size_t SequenceLength(std::string_view s);

// True when `s` is entirely valid UTF-8.
bool Valid(std::string_view s);

// Appends `s` to `out` with every invalid byte replaced by U+FFFD.
void AppendSanitized(std::string& out, std::string_view s);

}  // namespace varnel::json::utf8

#endif  // VARNEL_COMMON_JSON_UTF8_H_
