/*
 * Implements the in-memory string reader and ReadAll, which drains any Reader into one string.
 */
#include "common/plugin/protocol/stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace varnel::protocol {
namespace {

class stringReader final : public Reader {
 public:
  explicit stringReader(std::string data) : data_(std::move(data)) {}

  ReadResult Read(char* buffer, std::size_t size) override {
    // pos_ never passes data_.size(), so at the end n is 0, which signals the end of the stream on
    // every later call.
    std::size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return {n, nullptr};
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Reader> NewStringReader(std::string data) { return std::make_unique<stringReader>(std::move(data)); }

ReadAllResult ReadAll(Reader& reader) {
  ReadAllResult result;
  char chunk[16384];
  for (;;) {
    ReadResult r = reader.Read(chunk, sizeof chunk);
    // The min stops a count above the chunk size from reading past it. Bytes delivered together
    // with an error are appended before that error is returned.
    result.data.append(chunk, std::min(r.count, sizeof chunk));
    if (r.error) {
      result.error = std::move(r.error);
      return result;
    }
    if (r.count == 0) return result;
  }
}

}  // namespace varnel::protocol
