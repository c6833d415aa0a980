/*
 * Writes the logger's records as compact JSON through one ObjectEncoder per object, in two modes.
 * Each MarshalLogObject asks the encoder to add members. AddObject opens a nested encoder on the
 * same text and carries its failure flag upward, so a plain-form failure at any depth reaches
 * PlainJSON. Quoting always goes through json::AppendQuoted, and in record mode unescapeHTML then
 * turns its "<", ">" and "&" escapes back into characters in place. The anonymous plain* wrappers
 * hold references to the records and write them again with the plain keys and the event's Data as
 * one nested object, so they must not outlive the records they wrap.
 */
#include "common/runtime/logger/records.h"

#include <cstdlib>

namespace varnel::logger {
namespace {

// Turns the \u003c, \u003e and \u0026 escapes that json::AppendQuoted wrote
// into out[from..] back into "<", ">" and "&".
void unescapeHTML(std::string& out, std::size_t from) {
  std::size_t read = from, write = from;
  while (read < out.size()) {
    if (out[read] == '\\' && read + 1 < out.size()) {
      if (out[read + 1] == 'u' && read + 6 <= out.size() && out.compare(read + 2, 2, "00") == 0) {
        const std::string_view hex(out.data() + read + 4, 2);
        const char c = hex == "3c" ? '<' : hex == "3e" ? '>' : hex == "26" ? '&' : '\0';
        if (c != '\0') {
          out[write++] = c;
          read += 6;
          continue;
        }
      }
      // Any other escape: copy both characters, so an escaped backslash
      // never starts an escape of its own.
      out[write++] = out[read++];
      out[write++] = out[read++];
      continue;
    }
    out[write++] = out[read++];
  }
  // Drops the leftover tail created when escapes shrank.
  out.resize(write);
}

void appendString(std::string& out, std::string_view text, bool htmlSafe) {
  // Remembers where the quoted text starts, so only this text is unescaped and earlier output is
  // never touched.
  const std::size_t from = out.size();
  json::AppendQuoted(out, text);
  if (!htmlSafe) unescapeHTML(out, from);
}

bool fitsRFC3339(const timeutil::Time& t) {
  const timeutil::Civil c = timeutil::ToCivil(t);
  // A year from 0 to 9999 fits RFC 3339's four digits. The offset, in seconds, must stay under one
  // day; for example, 7200 is +02:00.
  return c.year >= 0 && c.year <= 9999 && std::abs(t.offset) < 24 * 3600;
}

// The plain forms: same records, standard keys.
struct plainError {
  const Error& e;
  void MarshalLogObject(ObjectEncoder& enc) const {
    // The plain form writes "Id" here, where Error::MarshalLogObject writes "ID".
    if (!e.ID.empty()) enc.AddString("Id", e.ID);
    if (!e.Message.empty()) enc.AddString("Message", e.Message);
    if (!e.Type.empty()) enc.AddString("Type", e.Type);
    if (!e.StackTrace.empty()) enc.AddString("StackTrace", e.StackTrace);
  }
};

struct plainData {
  const std::map<std::string, DataValue>& data;
  void MarshalLogObject(ObjectEncoder& enc) const {
    for (const auto& [key, value] : data) enc.AddData(key, value);  // ascending keys
  }
};

struct plainEvent {
  const Event& e;
  void MarshalLogObject(ObjectEncoder& enc) const {
    enc.AddTime("Date", e.Date);
    if (!e.Source.empty()) enc.AddString("Source", e.Source);
    if (!e.LogLevel.empty()) enc.AddString("Type", e.LogLevel);
    if (!e.Message.empty()) enc.AddString("Message", e.Message);
    if (!e.ID.empty()) enc.AddString("Id", e.ID);
    if (!e.Description.empty()) enc.AddString("Description", e.Description);
    if (e.Duration != 0) enc.AddInt("Duration", e.Duration);
    if (e.Error) enc.AddObject("Error", plainError{*e.Error});
    if (!e.Data.empty()) enc.AddObject("Data", plainData{e.Data});
    if (e.Audit) enc.AddObject("Audit", *e.Audit);
  }
};

struct plainResource {
  const Resource& r;
  void MarshalLogObject(ObjectEncoder& enc) const {
    // The plain form's key order and spelling; each key is written only when its text is not
    // empty.
    const std::pair<std::string_view, const std::string*> members[] = {
        {"ClientID", &r.ClientID},   {"PartnerID", &r.PartnerID}, {"CorrelationID", &r.CorrelationID},
        {"RequestID", &r.RequestID}, {"UserID", &r.UserID},       {"CompanyID", &r.CompanyID},
        {"SiteID", &r.SiteID},       {"AgentID", &r.AgentID},     {"EndpointID", &r.EndpointID}};
    for (const auto& [key, text] : members) {
      if (!text->empty()) enc.AddString(key, *text);
    }
  }
};

}  // namespace

void FormatValue(format::State& state, const ObjectMarshaler& object) {
  std::string text = "{";
  // Uses record mode and never checks the encoder's failure flag, so a value without plain JSON is
  // left out rather than failing the printout.
  ObjectEncoder enc(text, ObjectEncoder::Mode::kRecord);
  object.MarshalLogObject(enc);
  text.push_back('}');
  state.WriteText(text);
}

bool DataValue::AppendJSON(std::string& out, bool htmlSafe) const {
  const std::size_t from = out.size();
  // A failed encoding may have left partial text, and truncating back to from keeps the rule that
  // nothing is appended.
  if (!holder_->encode(out)) {
    out.resize(from);
    return false;
  }
  if (!htmlSafe) unescapeHTML(out, from);
  return true;
}

void ObjectEncoder::addKey(std::string_view key) {
  // first_ belongs to each encoder, so every nested object starts without a leading comma.
  if (!first_) out_.push_back(',');
  first_ = false;
  addQuoted(key);
  out_.push_back(':');
}

void ObjectEncoder::addQuoted(std::string_view text) { appendString(out_, text, mode_ == Mode::kPlain); }

void ObjectEncoder::AddString(std::string_view key, std::string_view value) {
  addKey(key);
  addQuoted(value);
}

void ObjectEncoder::AddInt(std::string_view key, int64_t value) {
  addKey(key);
  out_.append(std::to_string(value));
}

void ObjectEncoder::AddTime(std::string_view key, const timeutil::Time& value) {
  // In plain mode an out-of-range time marks the whole text as failed, but the time is still
  // written. Record mode writes any year.
  if (mode_ == Mode::kPlain && !fitsRFC3339(value)) failed_ = true;
  addKey(key);
  out_.push_back('"');
  timeutil::AppendRFC3339(out_, value);
  out_.push_back('"');
}

void ObjectEncoder::AddData(std::string_view key, const DataValue& value) {
  // Objects, including non-null pointers to them, become nested objects in both modes.
  if (const ObjectMarshaler* object = value.Object()) {
    AddObject(key, *object);
    return;
  }
  // Encodes into a scratch text before addKey, so a value that fails never leaves a key without a
  // value behind.
  std::string text;
  if (!value.AppendJSON(text, mode_ == Mode::kPlain)) {
    if (mode_ == Mode::kPlain) failed_ = true;  // the whole plain form has no encoding
    return;                                     // a record leaves the member out
  }
  addKey(key);
  out_.append(text);
}

void Error::MarshalLogObject(ObjectEncoder& enc) const {
  if (!ID.empty()) enc.AddString("ID", ID);
  if (!Message.empty()) enc.AddString("Message", Message);
  if (!Type.empty()) enc.AddString("Type", Type);
  if (!StackTrace.empty()) enc.AddString("StackTrace", StackTrace);
}

void Host::MarshalLogObject(ObjectEncoder& enc) const {
  if (!Name.empty()) enc.AddString("HostName", Name);
}

void Service::MarshalLogObject(ObjectEncoder& enc) const {
  const std::pair<std::string_view, const std::string*> members[] = {{"Name", &Name},
                                                                     {"Version", &Version},
                                                                     {"Owner", &Owner},
                                                                     {"BuildNumber", &BuildNumber},
                                                                     {"CommitId", &CommitSHA},
                                                                     {"BuildVersion", &BuildVersion},
                                                                     {"Environment", &Environment}};
  for (const auto& [key, text] : members) {
    if (!text->empty()) enc.AddString(key, *text);
  }
}

void Event::MarshalLogObject(ObjectEncoder& enc) const {
  enc.AddTime("Date", Date);
  if (!Source.empty()) enc.AddString("Source", Source);
  if (!LogLevel.empty()) enc.AddString("Type", LogLevel);
  if (!Message.empty()) enc.AddString("Message", Message);
  if (!ID.empty()) enc.AddString("Id", ID);
  if (!Description.empty()) enc.AddString("Description", Description);
  if (Duration != 0) enc.AddInt("Duration", Duration);
  if (Error) enc.AddObject("Error", *Error);
  // Unlike the plain form, each Data entry becomes a member of the event itself, in ascending key
  // order, between Error and Audit.
  for (const auto& [key, value] : Data) enc.AddData(key, value);
  if (Audit) enc.AddObject("Audit", *Audit);
}

void LogContent::MarshalLogObject(ObjectEncoder& enc) const {
  enc.AddObject("Event", Event);
  enc.AddObject("Resource", Resource);
}

std::optional<std::string> PlainJSON(const LogContent& content) {
  std::string out = "{";
  ObjectEncoder enc(out, ObjectEncoder::Mode::kPlain);
  enc.AddObject("Event", plainEvent{content.Event});
  enc.AddObject("Resource", plainResource{content.Resource});
  // The closing brace is added even on failure, but the text is thrown away when failed() is set.
  out.push_back('}');
  if (enc.failed()) return std::nullopt;
  return out;
}

}  // namespace varnel::logger
