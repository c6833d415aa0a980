/*
 * Implements the readers and writers declared in json.h. ReadFile and ReadString check their own
 * argument first and then pass the text to Deserialize, which skips leading white space, rejects
 * an empty start or one beginning with ']' or '}', parses only the first value into a Document and
 * binds it to the target. Write, WriteByteStream and WriteFile all go through Serialize, which
 * encodes the whole value in the indented layout before handing the text, with a closing line
 * feed, to a single writer call. WriteFile's writer is a FileReplacer: it is opened before any
 * write and committed only after Serialize succeeds. Lower-level errors are kept as the inner
 * error of an exception carrying one of the k... codes.
 */
#include "common/json/json.h"

#include <cerrno>

#include "common/exception/exception.h"
#include "common/os/file_replace.h"
#include "common/os/os.h"

namespace varnel::json {
namespace {

// Only the four white-space characters JSON allows; anything else, a form feed for example, counts
// as the start of a value.
bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Error Value::AppendTo(std::string& out, Encoder::Layout layout) const {
  // The length before encoding, kept so that a failed encode can cut away the partial text it
  // left. With 5 bytes already in `out` and 12 appended before a NaN stops the encoder, `out` is
  // resized back to 5.
  const std::size_t size = out.size();
  Encoder e(out, layout);
  // encode_ is the type-specific function fixed when the Value was made; it writes through `e`
  // straight into `out`.
  encode_(e, object_);
  // The encoder keeps its error, so a failure is seen only once the whole encode call has
  // returned.
  if (e.error()) {
    out.resize(size);
    return e.error();
  }
  return nullptr;
}

Error deserializerJSONImpl::ReadFile(Target target, const std::string& path) const {
  // Checked before any file system call, so an empty path never reaches os::ReadFile.
  if (path.empty()) return exception::New(kJSONEmptyFilePath, nullptr);
  std::string data;
  // The file is read before the target is looked at, so a missing file is reported even when the
  // target is null.
  if (Error err = os::ReadFile(path, &data)) {
    auto [known, code] = GetOsErrorMessage(err);
    // ENOENT, EACCES and EPERM get their own codes and anything else the generic one; the OsError
    // stays inside either way.
    return exception::New(known ? code : kJSONInvalidFilePathOrUnableToRead, std::move(err));
  }
  return Deserialize(target, data);
}

Error deserializerJSONImpl::ReadString(Target target, std::string_view text) const {
  // A text of length zero is reported before the target is checked: ReadString(nullptr, "") gives
  // JSONBlankString, while " " goes on to Deserialize and gives JSONInvalidStream.
  if (text.empty()) return exception::New(kJSONBlankString, nullptr);
  return Deserialize(target, text);
}

Error Deserialize(const Target& target, std::string_view input) {
  // The target comes first, so a null target is reported whatever the input holds.
  if (target.empty()) return exception::New(kJSONNotAPointerOrNil, nullptr);
  std::size_t i = 0;
  while (i < input.size() && IsJSONSpace(input[i])) ++i;
  // For " \n]" the loop stops at i = 2 on ']', and for "" or all-blank input i equals the size;
  // both give JSONInvalidStream without calling the parser.
  if (i == input.size() || input[i] == ']' || input[i] == '}') return exception::New(kJSONInvalidStream, nullptr);

  detail::Document doc;
  // A parse failure returns before binding, so nothing is stored in the target.
  if (Error err = detail::ParseFirstValue(input, doc)) return exception::New(kJSONFailedToDeserialize, std::move(err));
  // Binding is not undone on failure: fields that fitted before the first bad value keep what was
  // stored.
  if (Error problem = target.Bind(doc.Root())) return exception::New(kJSONFailedToDeserialize, std::move(problem));
  return nullptr;
}

Error Serialize(const Writer& writer, Value value) {
  std::string text;
  // Encoding comes before the writer check, so the writer is never called with partial text.
  if (Error err = value.AppendTo(text, Encoder::Layout::kIndented)) {
    return exception::New(kErrJSONFailedToSerialize, std::move(err));
  }
  text.push_back('\n');
  // An empty std::function; with a valid value this is still reported under the serialize code.
  if (!writer) return exception::New(kErrJSONFailedToSerialize, NewError("json: no writer"));
  if (Error err = writer(text)) return exception::New(kErrJSONFailedToSerialize, std::move(err));
  return nullptr;
}

Error serializerJSONImpl::Write(const Writer& writer, Value value) const { return Serialize(writer, value); }

Bytes serializerJSONImpl::WriteByteStream(Value value) const {
  Bytes result;
  result.error = Serialize(
      [&result](std::string_view bytes) {
        result.bytes.assign(bytes);
        return Error();
      },
      value);
  // No bytes accompany an error.
  if (result.error) result.bytes.clear();
  return result;
}

Error serializerJSONImpl::WriteFile(const std::string& path, Value value) const {
  if (path.empty()) return exception::New(kJSONEmptyFilePath, nullptr);
  // Until Commit succeeds, its destructor closes the file and removes any temporary file it
  // created.
  os::FileReplacer file;
  if (Error err = file.Open(path)) return exception::New(kErrJSONFileCreateError, std::move(err));
  // Serialize already wraps encoder and write errors as ErrJSONFailedToSerialize, so its error is
  // returned unchanged.
  if (Error err = Serialize([&file](std::string_view bytes) { return file.Write(bytes); }, value)) {
    return err;  // the replacer removes its temporary file
  }
  // Commit failures (sync, close, rename) are reported under the serialize code, with the OsError
  // inside.
  if (Error err = file.Commit()) return exception::New(kErrJSONFailedToSerialize, std::move(err));
  return nullptr;
}

std::pair<bool, std::string> GetOsErrorMessage(const Error& err) {
  // Only an OsError given directly is recognised; the tests show one wrapped in an exception
  // yields {false, ""}.
  const os::OsError* sys = os::AsOsError(err);
  if (sys == nullptr) return {false, ""};
  if (sys->Errno() == ENOENT) return {true, std::string(kJSONFileNotFound)};
  if (sys->Errno() == EACCES || sys->Errno() == EPERM) return {true, std::string(kJSONFilePermissionDenied)};
  return {false, ""};
}

// The compact layout, with no closing line feed, unlike Serialize.
Error AppendMarshal(std::string& out, Value value) { return value.AppendTo(out, Encoder::Layout::kCompact); }

}  // namespace varnel::json
