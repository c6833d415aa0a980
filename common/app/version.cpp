/*
 * Decodes the build's version metadata once per process and turns it into the Version JSON.
 * GetMetadata caches a heap record behind a function-local pointer. Its first call parses the
 * compile date, takes the start time from clockFunc, sets the commit identifier and decodes
 * metadataText over that record; later calls return a copy with no error. CreateVersion maps the
 * record onto Version, WriteVersion encodes it and passes it to a writer in one call, and FdWriter
 * makes such a writer over a descriptor. ResetMetadata deletes the cached record so the next call
 * decodes again.
 */
#include "common/app/version.h"

#include <cerrno>
#include <cstring>

#include "common/app/build_info.h"
#include "common/os/os.h"

namespace varnel::app {

std::string_view metadataText = build_info::kMetadataText;
std::string_view compileDateText = build_info::kCompileDate;
std::string_view BuildCommitSHA = build_info::kBuildCommitSHA;

namespace {

// A pointer rather than a static Metadata lets ResetMetadata delete the record and set the pointer
// back to nullptr.
Metadata*& storedMetadata() {
  static Metadata* stored = nullptr;  // never destroyed once made
  return stored;
}

Error writeAll(int fd, std::string_view bytes) {
  // os::WriteAll returns an errno value, 0 on success, which becomes a text such as "write: Bad
  // file descriptor".
  if (const int err = os::WriteAll(fd, bytes); err != 0) return NewError(std::string("write: ") + std::strerror(err));
  return nullptr;
}

}  // namespace

std::string SymanticVersion::String() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Patch) + "." +
         std::to_string(Build);
}

MetadataResult GetMetadata() {
  Metadata*& stored = storedMetadata();
  // Later calls report no error, even when the first decode failed.
  if (stored != nullptr) return {*stored, nullptr};

  timeutil::ParseResult compiled = timeutil::ParseRFC1123Z(compileDateText);
  // The clock is read after the date parse so that the start time can replace an unreadable
  // compile date.
  const timeutil::Time start = clockFunc();
  if (compiled.error) {
    // The parse error goes to outputFd, not standard error, and the result of this write is
    // ignored.
    writeAll(outputFd, compiled.error->Error() + "\n");
    compiled.time = start;
  }
  // The built fields are set before decoding, so a BuildSHA key in metadataText overrides the
  // commit identifier.
  stored = new Metadata();
  stored->RunningSince = start;
  stored->CompiledOn = compiled.time;
  stored->BuildSHA = std::string(BuildCommitSHA);
  Error err = json::Deserialize(json::Target(stored), metadataText);
  // On a decoding error the record stays cached with whatever was decoded before the failure.
  return {*stored, err};
}

VersionResult CreateVersion() {
  MetadataResult md = GetMetadata();
  if (md.error) return {Version(), md.error};
  const Metadata& m = md.metadata;
  Version v;
  v.Name = m.StringFileInfo.Filename;
  v.FileVersion = m.FixedFileInfo.FileVersion.String();
  v.ProductVersion = m.StringFileInfo.ProductVersion;
  // Always the zero time, written as 0001-01-01T00:00:00Z.
  v.LastModifiedOn = timeutil::Time();
  v.BuildSHA = m.BuildSHA;
  v.CompiledOn = m.CompiledOn;
  // The start time is kept in UTC and shown in the local zone only here, so
  // that an ordinary start never loads the zone rules.
  v.RunningSince = localZoneFunc(m.RunningSince);
  return {v, nullptr};
}

Error WriteVersion(const json::Writer& writer) {
  VersionResult v = CreateVersion();
  if (v.error) return v.error;
  std::string text;
  // The whole JSON is built first so that the writer receives it in a single call.
  if (Error err = json::AppendMarshal(text, v.version)) return err;
  return writer(text);
}

json::Writer FdWriter(int fd) {
  return [fd](std::string_view bytes) { return writeAll(fd, bytes); };
}

namespace internal {
void ResetMetadata() {
  delete storedMetadata();
  storedMetadata() = nullptr;
}
}  // namespace internal

}  // namespace varnel::app
