// The build's version metadata and the JSON written by the Version command.
//
// The metadata comes from build settings (the metadata JSON text, the
// compile date, the commit identifier; see CMakeLists.txt), completed at run
// time with the start time. It is decoded once per process, on the first
// GetMetadata call, and kept to the end of the process.
#ifndef VARNEL_COMMON_APP_VERSION_H_
#define VARNEL_COMMON_APP_VERSION_H_

#include <unistd.h>

#include <boost/describe/class.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/exception/error.h"
#include "common/json/json.h"
#include "common/timeutil/time.h"

namespace varnel::app {

// A four-part version number.
struct SymanticVersion {
  std::int32_t Major = 0;
  std::int32_t Minor = 0;
  std::int32_t Patch = 0;
  std::int32_t Build = 0;

  // "Major.Minor.Patch.Build" in decimal, e.g. "1.0.709.0".
  std::string String() const;
};
BOOST_DESCRIBE_STRUCT(SymanticVersion, (), (Major, Minor, Patch, Build))
constexpr std::string_view JsonKey(const SymanticVersion*, std::string_view member) {
  return json::RenameKey(member, {{"Major", "major"}, {"Minor", "minor"}, {"Patch", "patch"}, {"Build", "build"}});
}

struct FixedFileInfo {
  SymanticVersion FileVersion;
  SymanticVersion ProductVersion;
  std::string FileType;
};
BOOST_DESCRIBE_STRUCT(FixedFileInfo, (), (FileVersion, ProductVersion, FileType))

struct StringFileInfo {
  std::string Description;
  std::string Copyright;
  std::string Filename;
  std::string ProductVersion;
  std::string ProductName;
};
BOOST_DESCRIBE_STRUCT(StringFileInfo, (), (Description, Copyright, Filename, ProductVersion, ProductName))
constexpr std::string_view JsonKey(const StringFileInfo*, std::string_view member) {
  return json::RenameKey(
      member, {{"Description", "FileDescription"}, {"Copyright", "LegalCopyright"}, {"Filename", "OriginalFilename"}});
}

struct Metadata {
  app::FixedFileInfo FixedFileInfo;
  app::StringFileInfo StringFileInfo;
  timeutil::Time RunningSince;  // when the process started, shown in UTC
  timeutil::Time CompiledOn;
  std::string BuildSHA;
};
BOOST_DESCRIBE_STRUCT(Metadata, (), (FixedFileInfo, StringFileInfo, RunningSince, CompiledOn, BuildSHA))

// What the Version command writes.
struct Version {
  std::string Name;
  std::string FileVersion;
  std::string ProductVersion;
  timeutil::Time LastModifiedOn;
  std::string BuildSHA;
  timeutil::Time CompiledOn;
  timeutil::Time RunningSince;
};
BOOST_DESCRIBE_STRUCT(Version, (),
                      (Name, FileVersion, ProductVersion, LastModifiedOn, BuildSHA, CompiledOn, RunningSince))
constexpr std::string_view JsonKey(const Version*, std::string_view member) {
  return json::RenameKey(member, {{"Name", "name"},
                                  {"FileVersion", "file_version"},
                                  {"ProductVersion", "product_version"},
                                  {"LastModifiedOn", "lastModifiedOn"},
                                  {"BuildSHA", "build_sha"},
                                  {"CompiledOn", "compiled_on"},
                                  {"RunningSince", "running_since"}});
}

struct MetadataResult {
  Metadata metadata;
  Error error;
};

struct VersionResult {
  Version version;
  Error error;
};

// The process-wide metadata. The first call reads the compile date (on
// failure it writes the reader's error and a line feed to outputFd and uses
// the start time), takes the start time from clockFunc, and decodes the
// metadata text into the record (keys matched exactly, else ignoring letter
// case; unknown keys ignored; fields the text does not name keep their
// values). It returns the record and the decoding error, if any. Later calls
// return the same record and no error.
MetadataResult GetMetadata();

// The Version record built from the metadata: Name = OriginalFilename,
// FileVersion = the file version's String(), ProductVersion = the product
// version text, LastModifiedOn = the zero time, BuildSHA, CompiledOn, and
// RunningSince shown in the machine's local zone (through localZoneFunc).
// Returns the GetMetadata error and an empty record when GetMetadata fails.
VersionResult CreateVersion();

// Writes the Version record as compact JSON (no blanks, no closing line
// feed) to `writer` in one call. Returns the CreateVersion error (nothing is
// written then), the encoder's error, or the writer's error.
Error WriteVersion(const json::Writer& writer);

// A writer that writes its bytes to the file descriptor `fd` in one write
// (repeated only after a short write) and returns the system error, if any.
json::Writer FdWriter(int fd);

// Replaceable function objects and settings.
inline std::function<timeutil::Time()> clockFunc = timeutil::Now;
inline std::function<timeutil::Time(const timeutil::Time&)> localZoneFunc = timeutil::InLocal;
// Where the shell and the Version command write: standard output.
inline int outputFd = STDOUT_FILENO;

// The build settings, as generated from the CMake cache (replaceable in tests).
extern std::string_view metadataText;
extern std::string_view compileDateText;
extern std::string_view BuildCommitSHA;

namespace internal {
// Forgets the process-wide metadata, so the next GetMetadata decodes again.
void ResetMetadata();
}  // namespace internal

}  // namespace varnel::app

#endif  // VARNEL_COMMON_APP_VERSION_H_
