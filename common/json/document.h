// The parsed form of a JSON text that the reader binds to records (internal
// to the json library; callers use json.h).
//
// Unlike boost::json::value, a Document keeps every member of an object in
// document order, a key repeated exactly included, so that the binder applies
// repeated members one by one as it does keys repeated in another letter case.
#ifndef VARNEL_COMMON_JSON_DOCUMENT_H_
#define VARNEL_COMMON_JSON_DOCUMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/error.h"

namespace varnel::json::detail {

class Document;

// A handle to one value of a Document; valid while the Document lives.
class Value {
 public:
  enum class Kind : std::uint8_t { kNull, kBool, kInt64, kUint64, kDouble, kString, kArray, kObject };

  // The elements of an array or the members of an object, in document order.
  class Items {
   public:
    class iterator {
     public:
      iterator(const Document* doc, std::size_t index) : doc_(doc), index_(index) {}
      Value operator*() const { return Value(doc_, index_); }
      iterator& operator++() {
        ++index_;
        return *this;
      }
      bool operator!=(const iterator& other) const { return index_ != other.index_; }

     private:
      const Document* doc_;
      std::size_t index_;
    };
    iterator begin() const { return {doc_, first_}; }
    iterator end() const { return {doc_, first_ + count_}; }
    std::size_t size() const { return count_; }

   private:
    friend class Value;
    Items(const Document* doc, std::size_t first, std::size_t count) : doc_(doc), first_(first), count_(count) {}
    const Document* doc_;
    std::size_t first_;
    std::size_t count_;
  };

  Kind kind() const;
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_int64() const { return kind() == Kind::kInt64; }    // an integer in the int64 range
  bool is_uint64() const { return kind() == Kind::kUint64; }  // an integer above it
  bool is_double() const { return kind() == Kind::kDouble; }  // any other number
  bool is_string() const { return kind() == Kind::kString; }
  bool is_array() const { return kind() == Kind::kArray; }
  bool is_object() const { return kind() == Kind::kObject; }

  // The value of the kind asked for; the kind must match.
  bool get_bool() const;
  std::int64_t get_int64() const;
  std::uint64_t get_uint64() const;
  double get_double() const;
  std::string_view get_string() const;  // as decoded, invalid UTF-8 kept

  // For a member of an object: its key. Empty for any other value.
  std::string_view key() const;

  // For an array or an object: its elements or members. Empty otherwise.
  Items items() const;

 private:
  friend class Document;
  Value(const Document* doc, std::size_t index) : doc_(doc), index_(index) {}

  const Document* doc_;
  std::size_t index_;
};

class Document {
 public:
  // The first value of the text parsed last; null before any parse.
  Value Root() const;

 private:
  friend class Value;
  friend class Builder;

  struct Text {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  struct Node {
    Value::Kind kind = Value::Kind::kNull;
    bool boolean = false;
    union {
      std::int64_t i;
      std::uint64_t u;
      double d;
    } number{};
    Text text;              // a string's characters
    Text key;               // a member's key
    std::size_t first = 0;  // of an array or object: index of its first item
    std::size_t count = 0;  // and how many there are (they are contiguous)
  };
  std::string_view View(Text t) const { return std::string_view(chars_).substr(t.offset, t.size); }

  std::vector<Node> nodes_;  // items before the containers that hold them
  std::string chars_;        // every string and key, one after another
  std::size_t root_ = 0;
};

// Parses the first complete JSON value of `text` (leading white space
// allowed) into `doc`. Text after that value is never examined. Returns
// nullptr, or for a syntax error or a value cut short a plain error naming
// the line and the column (counted in characters, from 1) of the fault and
// what was expected there, e.g. "json: syntax error at line 3, column 17:
// expected ',' or '}'"; `doc` then holds a null root. Invalid UTF-8 inside
// strings is kept as it is, and the escape of a lone UTF-16 surrogate reads
// as U+FFFD; nesting deeper than 10000 levels is an error.
Error ParseFirstValue(std::string_view text, Document& doc);

}  // namespace varnel::json::detail

#endif  // VARNEL_COMMON_JSON_DOCUMENT_H_
