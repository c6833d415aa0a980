/*
 * Checks DetectContentType against a table of inputs and expected types, covering each detection
 * branch, the whitespace and tag-terminator rules, and the cutoff at the sniff length.
 */
#include "common/plugin/protocol/http/sniff.h"

#include <gtest/gtest.h>

namespace varnel::protocol::http {
namespace {

using namespace std::string_literals;

// The JSON and error-name cases show that text without binary bytes falls through every signature
// to UTF-8 plain text.
TEST(SniffTest, SignatureTable) {
  // Inputs holding NUL bytes are built with the s suffix so that they keep their full length.
  struct Case {
    std::string data;
    const char* want;
  } cases[] = {
      {R"({"status":200,"detail":"Success"})", "text/plain; charset=utf-8"},
      {"ErrUnsupportedPluginPath", "text/plain; charset=utf-8"},
      {" \t\r\n<html><body>", "text/html; charset=utf-8"},
      {"<!doctype html>", "text/html; charset=utf-8"},
      {"<!-- c -->", "text/html; charset=utf-8"},
      {"<a href>", "text/html; charset=utf-8"},
      {"<HTMLX>", "text/plain; charset=utf-8"},  // no tag-terminating byte
      {"<html", "text/plain; charset=utf-8"},    // too short to see one
      {"\n<?xml version", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {" %PDF-1.7", "text/plain; charset=utf-8"},  // no whitespace skipping here
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"\xFF\xFE"
       "h\x00"s,
       "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFtext", "text/plain; charset=utf-8"},
      {"\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
      {"GIF89a\x01\x00"s, "image/gif"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"RIFF\x10\x20\x30\x40WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x20\x30\x40WAVEfmt "s, "audio/wave"},
      {"ID3\x03\x00"s, "audio/mpeg"},
      {"\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00"
       "isommp41"s,
       "video/mp4"},
      {"\x00\x00\x00\x18"
       "ftypisom\x00\x00\x00\x00"
       "isomavc1"s,
       "application/octet-stream"},
      {"\x1A\x45\xDF\xA3\x01"s, "video/webm"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04"s, "application/zip"},
      {"\x00\x01\x02"s, "application/octet-stream"},
      {"text\x1Bwith escape"s, "text/plain; charset=utf-8"},  // ESC is not binary
      // Only the first 512 bytes count.
      {std::string(512, 'a') + "\x00"s, "text/plain; charset=utf-8"},
      {std::string(511, 'a') + "\x00"s, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    // Streams the input on failure to identify the case. In the long cases, the NUL at index 511
    // lies inside the 512-byte window, giving octet-stream. At index 512 it lies outside, giving
    // plain text.
    EXPECT_EQ(DetectContentType(c.data), c.want) << "data: " << c.data;
  }
}

}  // namespace
}  // namespace varnel::protocol::http
