#include "common/exception/function_name.h"

#include <array>
#include <cstddef>

namespace varnel::exception {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsIdentifier(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

bool StartsWordAt(std::string_view s, std::size_t i, std::string_view word) {
  if (s.substr(i, word.size()) != word) return false;
  if (i > 0 && IsIdentifier(s[i - 1])) return false;
  return i + word.size() >= s.size() || !IsIdentifier(s[i + word.size()]);
}

// The position just past the bracket group that opens at s[i] ('(', '<', '['
// or '{'), or kNone when it is not closed. Angle brackets inside parentheses
// are comparisons, not template arguments, so only parentheses count there.
std::size_t SkipGroup(std::string_view s, std::size_t i) {
  std::string closers;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    const bool inParens = !closers.empty() && closers.back() == ')';
    if (c == '(' || c == '[' || c == '{' || (c == '<' && !inParens)) {
      closers.push_back(c == '(' ? ')' : c == '[' ? ']' : c == '{' ? '}' : '>');
    } else if (c == ')' || c == ']' || c == '}' || (c == '>' && !inParens)) {
      if (closers.empty() || closers.back() != c) return kNone;
      closers.pop_back();
      if (closers.empty()) return i + 1;
    }
  }
  return kNone;
}

// Whether the template argument lists of `name` are noise in a trace: those
// of library internals, and those of unqualified names, which the debug
// information gives to inlined calls of templates instantiated for lambdas
// (long, and full of parameter lists).
bool ShortensTemplates(std::string_view name) {
  if (name.find("::") == std::string_view::npos) return true;
  static constexpr std::array<std::string_view, 6> kLibraries = {
      "std::", "__gnu_cxx::", "__cxxabiv1::", "boost::", "CLI::", "re2::"};
  for (std::string_view prefix : kLibraries) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// The qualifiers that may follow a parameter list.
std::size_t SkipQualifiers(std::string_view s, std::size_t i) {
  static constexpr std::array<std::string_view, 5> kQualifiers = {" const", " volatile", " &&", " &", " noexcept"};
  for (bool more = true; more;) {
    more = false;
    for (std::string_view q : kQualifiers) {
      if (s.substr(i, q.size()) == q && (i + q.size() == s.size() || !IsIdentifier(s[i + q.size()]))) {
        i += q.size();
        more = true;
      }
    }
  }
  return i;
}

// The symbol of an operator that follows the word "operator" at s[i], or the
// empty text for conversion operators and named ones (new, delete).
std::string_view OperatorSymbol(std::string_view s, std::size_t i) {
  // Longest first, so "<<=" is not read as "<<".
  static constexpr std::array<std::string_view, 12> kBracketed = {"<=>", "<<=", ">>=", "->*", "()", "[]",
                                                                  "<<",  ">>",  "<=",  ">=",  "->", "<"};
  for (std::string_view op : kBracketed) {
    if (s.substr(i, op.size()) == op) return op;
  }
  if (s.substr(i, 1) == ">") return s.substr(i, 1);
  return {};
}

// "{lambda(int, char)#1}" -> "{lambda#1}": the lambda's parameter list goes;
// the number that tells lambdas of one function apart stays.
bool AppendBraceGroup(std::string& out, std::string_view group) {
  for (std::size_t i = 0; i < group.size();) {
    if (group[i] == '(' && i > 0) {
      const std::size_t end = SkipGroup(group, i);
      if (end == kNone) return false;
      i = end;
      continue;
    }
    out.push_back(group[i++]);
  }
  return true;
}

}  // namespace

std::string ShortFunctionName(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == 'o' && StartsWordAt(s, i, "operator")) {
      out += "operator";
      i += 8;
      const std::string_view symbol = OperatorSymbol(s, i);
      if (!symbol.empty()) {
        out += symbol;
        i += symbol.size();
      } else if (i < s.size() && s[i] == ' ') {
        // A conversion operator or new/delete: its type runs to the parameter list.
        while (i < s.size() && s[i] != '(') {
          if (s[i] == '<' || s[i] == '[') {
            const std::size_t end = SkipGroup(s, i);
            if (end == kNone) return std::string(s);
            out.append(s.substr(i, end - i));
            i = end;
          } else {
            out.push_back(s[i++]);
          }
        }
      }
      continue;
    }
    if (c == '(' && s.substr(i).starts_with("(anonymous namespace)")) {
      out += "(anonymous namespace)";
      i += 21;
      continue;
    }
    if (c == '(') {  // a parameter list and what qualifies it
      const std::size_t end = SkipGroup(s, i);
      if (end == kNone) return std::string(s);
      i = SkipQualifiers(s, end);
      continue;
    }
    if (c == '{') {  // a lambda or an unnamed type
      const std::size_t end = SkipGroup(s, i);
      if (end == kNone || !AppendBraceGroup(out, s.substr(i, end - i))) return std::string(s);
      i = end;
      continue;
    }
    if (c == '<') {  // template arguments
      const std::size_t end = SkipGroup(s, i);
      if (end == kNone) return std::string(s);
      if (ShortensTemplates(out)) {
        out += "<…>";
      } else {
        out.append(s.substr(i, end - i));
      }
      i = end;
      continue;
    }
    if (c == '[') {  // an ABI tag such as [abi:cxx11]
      const std::size_t end = SkipGroup(s, i);
      if (end == kNone) return std::string(s);
      i = end;
      continue;
    }
    if (c == ' ') {
      if (s.substr(i).starts_with(" [clone ")) {  // .cold, .constprop.0, .isra.0 ...
        const std::size_t end = SkipGroup(s, i + 1);
        if (end == kNone) return std::string(s);
        i = end;
        continue;
      }
      if (i + 1 < s.size() && s[i + 1] == '<') {  // "operator<< <T>"
        out.push_back(' ');
        ++i;
        continue;
      }
      // A space between words ends a return type; the name follows.
      out.clear();
      ++i;
      continue;
    }
    if (c == ')' || c == '>' || c == ']' || c == '}') return std::string(s);  // unbalanced
    out.push_back(c);
    ++i;
  }
  if (out.empty()) return std::string(s);
  return out;
}

}  // namespace varnel::exception
