/*
 * Guesses a media type from at most the first kSniffLength bytes by trying checks in a fixed order
 * and returning the first match. HTML tags and the XML prefix are tried on the bytes after leading
 * whitespace. PDF, the masked signature table, the MP4 and WebM checks and the archive table are
 * tried on the raw bytes. When nothing matches, any byte that hasBinaryByte flags chooses
 * octet-stream over UTF-8 plain text.
 */
#include "common/plugin/protocol/http/sniff.h"

#include <cstdint>

namespace varnel::protocol::http {
namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";

bool isWhitespace(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

std::string_view skipWhitespace(std::string_view d) {
  while (!d.empty() && isWhitespace(static_cast<unsigned char>(d.front()))) d.remove_prefix(1);
  return d;
}

// A pattern with a mask: byte i matches when (data[i] & mask[i]) == pattern[i].
// An empty mask means all bits count.
struct maskedSignature {
  std::string_view pattern;
  std::string_view mask;
  const char* type;
};

// Data shorter than the pattern never matches. In rows with a mask, a zero mask byte paired with a
// zero pattern byte lets any data byte through, so four bytes after the leading tag are ignored.
bool matches(std::string_view d, const maskedSignature& s) {
  if (d.size() < s.pattern.size()) return false;
  for (std::size_t i = 0; i < s.pattern.size(); ++i) {
    unsigned char m = s.mask.empty() ? 0xFF : static_cast<unsigned char>(s.mask[i]);
    if ((static_cast<unsigned char>(d[i]) & m) != static_cast<unsigned char>(s.pattern[i])) {
      return false;
    }
  }
  return true;
}

using namespace std::string_view_literals;

// HTML tags, matched without regard to ASCII case after leading whitespace
// and followed by a tag-terminating byte (space or ">").
constexpr std::string_view kHtmlTags[] = {
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--",
};

bool matchesHtml(std::string_view d, std::string_view tag) {
  // One byte past the tag must exist for the terminator check: "<html" (5 bytes) against "<HTML"
  // needs 6, so it fails.
  if (d.size() < tag.size() + 1) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(d[i]);
    // Only the tag's letter positions are folded: 'a' (0x61) & 0xDF gives 'A' (0x41). '<', '!' and
    // '-' are compared exactly.
    if (tag[i] >= 'A' && tag[i] <= 'Z') c &= 0xDF;
    if (c != static_cast<unsigned char>(tag[i])) return false;
  }
  char next = d[tag.size()];
  return next == ' ' || next == '>';
}

// The signatures after the scriptable ones, in the order they are tried.
const maskedSignature kSignatures[] = {
    {"%!PS-Adobe-"sv, {}, "application/postscript"},
    // Byte order marks.
    {"\xFE\xFF"sv, {}, "text/plain; charset=utf-16be"},
    {"\xFF\xFE"sv, {}, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF"sv, {}, kPlainText},
    // Images.
    {"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    {"BM"sv, {}, "image/bmp"},
    {"GIF87a"sv, {}, "image/gif"},
    {"GIF89a"sv, {}, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"},
    {"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
    // Audio and video (MP4 and WebM are checked in code).
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3"sv, {}, "audio/mpeg"},
    {"OggS\x00"sv, {}, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"},
};

const maskedSignature kArchives[] = {
    {"\x1F\x8B\x08"sv, {}, "application/x-gzip"},
    {"PK\x03\x04"sv, {}, "application/zip"},
    {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
};

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool isMp4(std::string_view d) {
  if (d.size() < 12) return false;
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[i])); };
  // Reads the first four bytes as a big-endian box size; the test's MP4 input gives 24.
  std::size_t boxSize = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  // The box must fit in the sniffed bytes and be a multiple of four, since brands are read in
  // four-byte steps.
  if (d.size() < boxSize || boxSize % 4 != 0) return false;
  if (d.substr(4, 4) != "ftyp") return false;
  if (d.substr(8, 3) == "mp4") return true;
  // With boxSize 24 the loop looks only at offsets 16 and 20, so a box listing "isom" and "avc1"
  // finds no brand.
  for (std::size_t i = 16; i < boxSize; i += 4) {  // compatible brands
    if (d.substr(i, 3) == "mp4") return true;
  }
  return false;
}

bool isWebm(std::string_view d) { return d.starts_with("\x1A\x45\xDF\xA3"sv); }

bool hasBinaryByte(std::string_view d) {
  for (unsigned char c : d) {
    // Escape (0x1B), tab, line feed, form feed, carriage return and every byte from 0x20 up,
    // non-ASCII included, count as text.
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) return true;
  }
  return false;
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  // substr clamps shorter input, so an empty body ends as plain text.
  std::string_view d = data.substr(0, kSniffLength);

  // Only HTML and XML see the whitespace-skipped view, so " %PDF-1.7" stays plain text.
  std::string_view text = skipWhitespace(d);
  for (std::string_view tag : kHtmlTags) {
    if (matchesHtml(text, tag)) return "text/html; charset=utf-8";
  }
  if (text.starts_with("<?xml")) return "text/xml; charset=utf-8";
  if (d.starts_with("%PDF-")) return "application/pdf";

  for (const maskedSignature& s : kSignatures) {
    if (matches(d, s)) return s.type;
  }
  if (isMp4(d)) return "video/mp4";
  if (isWebm(d)) return "video/webm";
  for (const maskedSignature& s : kArchives) {
    if (matches(d, s)) return s.type;
  }
  return hasBinaryByte(d) ? "application/octet-stream" : kPlainText;
}

}  // namespace varnel::protocol::http
