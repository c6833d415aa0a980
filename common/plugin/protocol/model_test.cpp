/*
 * Tests the request and response constructors and Response::SetError in three situations: a
 * self-formatting error with no body, former bodies of several shapes encoded in Base64 after the
 * message, and a null error. The expected Base64 comes from referenceBase64, written here, so it
 * does not depend on the encoder under test.
 */
#include "common/plugin/protocol/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace varnel::protocol {
namespace {

// An error with a detailed form of its own, like a coded exception.
class codedError final : public ErrorValue {
 public:
  std::string Error() const override { return "ErrCode"; }
  // Only verb 'v' with plus gets the multi-line form. Any other call returns false, which would
  // make SetError fall back to Error().
  bool Format(std::string& out, char verb, bool plus) const override {
    if (verb != 'v' || !plus) return false;
    out += "ErrCode\nstack line 1\nstack line 2";
    return true;
  }
};

// Yields `data` in pieces of `piece` bytes, then fails (or ends cleanly).
class pieceReader final : public Reader {
 public:
  pieceReader(std::string data, std::size_t piece, bool fail) : data_(std::move(data)), piece_(piece), fail_(fail) {}
  ReadResult Read(char* buffer, std::size_t size) override {
    std::size_t n = std::min({size, piece_, data_.size() - pos_});
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    // The failure comes only after all data has been handed out, so every byte precedes the error.
    if (n == 0 && fail_) return {0, NewError("read failed")};
    return {n, nullptr};
  }

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t pos_ = 0;
  bool fail_;
};

// Reports a missing body or a read error as a test failure and returns whatever was read.
std::string bodyOf(Response& r) {
  EXPECT_NE(r.Body, nullptr);
  if (!r.Body) return "";
  ReadAllResult all = ReadAll(*r.Body);
  EXPECT_EQ(all.error, nullptr);
  return all.data;
}

// A plain reference encoder, independent of the one under test.
std::string referenceBase64(const std::string& in) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // i + 2 < size keeps only whole groups of three. The one or two leftover bytes get padded groups
  // below, so "a" gives "YQ==".
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  if (in.size() - i == 1) {
    unsigned v = (unsigned char)in[i] << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (in.size() - i == 2) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

TEST(ModelTest, ConstructorsStartEmpty) {
  Request req = NewRequest();
  EXPECT_TRUE(req.Path.empty() && req.Headers.empty() && req.Params.empty());
  EXPECT_EQ(req.Body, nullptr);
  EXPECT_EQ(req.Route, nullptr);
  EXPECT_FALSE(req.PathParams.has_value());
  Response resp = NewResponse();
  EXPECT_EQ(resp.Status, 200);
  EXPECT_TRUE(resp.Headers.empty());
  EXPECT_EQ(resp.Body, nullptr);
  EXPECT_EQ(resp.TransactionID, "");
}

TEST(SetErrorTest, CodedErrorWithoutFormerBody) {
  Response r = NewResponse();
  r.Headers.SetKeyValue("Content-Type", "text/json");
  r.Headers.SetKeyValue("X-Other", "kept");
  r.TransactionID = "tx";
  r.SetError(500, std::make_shared<codedError>());
  EXPECT_EQ(r.Status, 500);
  EXPECT_EQ(r.Headers.GetKeyValues("Halvane-Plugin-Error-Code"), (std::vector<std::string>{"ErrCode"}));
  EXPECT_EQ(r.Headers.GetKeyValues("Content-Type"), (std::vector<std::string>{"text/plain"}));
  EXPECT_EQ(r.Headers.GetKeyValue("X-Other"), "kept");
  EXPECT_EQ(r.TransactionID, "tx");
  EXPECT_EQ(bodyOf(r), "ErrCode\nstack line 1\nstack line 2");
}

TEST(SetErrorTest, FormerBodyIsAppendedInBase64) {
  struct Case {
    const char* name;
    std::unique_ptr<Reader> body;
    std::string want;
  };
  std::string big;
  // 40000 bytes leave one byte over after 13333 groups, so the expected text ends in "==".
  for (int i = 0; i < 40000; ++i) big += static_cast<char>(i * 7 + i / 251);
  // With 5-byte pieces the encoder's pending count shifts: the first read leaves 2 of 5 bytes, the
  // next brings the total to 7 and leaves 1. For "abcd" in pieces of 3, "abc" encodes to "YWJj"
  // and "d" waits. The failing read then ends the loop, and the final call adds "ZA==".
  Case cases[] = {
      {"abc", NewStringReader("abc"), "ErrX\nContent (Base64 Encoded):\nYWJj"},
      {"present but empty", NewStringReader(""), "ErrX\nContent (Base64 Encoded):\n"},
      {"one byte", NewStringReader("a"), "ErrX\nContent (Base64 Encoded):\nYQ=="},
      {"two bytes, all bits", NewStringReader("\xff\xfe"), "ErrX\nContent (Base64 Encoded):\n//4="},
      // Pieces of 5 bytes split the groups of three across reads.
      {"odd pieces", std::make_unique<pieceReader>(big, 5, false),
       "ErrX\nContent (Base64 Encoded):\n" + referenceBase64(big)},
      // A failure ends the input; the last group is still completed.
      {"failing body", std::make_unique<pieceReader>("abcd", 3, true), "ErrX\nContent (Base64 Encoded):\nYWJjZA=="},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = NewResponse();
    // SetError consumes the former body, so each case moves its own reader in.
    r.Body = std::move(c.body);
    r.SetError(500, NewError("ErrX"));
    EXPECT_EQ(r.Headers.GetKeyValue("Halvane-Plugin-Error-Code"), "ErrX");
    EXPECT_EQ(bodyOf(r), c.want);
  }
}

TEST(SetErrorTest, AbsentErrorSetsOnlyStatusAndCode) {
  Response r = NewResponse();
  r.Headers.SetKeyValue("Content-Type", "text/json");
  r.Body = NewStringReader("body");
  r.SetError(503, nullptr);
  EXPECT_EQ(r.Status, 503);
  EXPECT_EQ(r.Headers.GetKeyValues("Halvane-Plugin-Error-Code"),
            (std::vector<std::string>{"Halvane-Plugin-Error-Code"}));
  EXPECT_EQ(r.Headers.GetKeyValue("Content-Type"), "text/json");
  // Two headers means only the error-code header was added; no plain-text type was set.
  EXPECT_EQ(r.Headers.size(), 2u);
  EXPECT_EQ(bodyOf(r), "body");
}

}  // namespace
}  // namespace varnel::protocol
