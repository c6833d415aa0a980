// Repeated keys in the three files the configuration service reads: members
// apply one by one in document order, whether a key repeats exactly or in
// another letter case, so both spellings give the same record and error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/exception/exception.h"
#include "common/json/json.h"
#include "model/remoteAccess/relvo_profile_finger_prints.h"
#include "src/conf/config.h"

namespace varnel::conf {
namespace {

// Each scenario is read twice, once per spelling, and both reads must give the same record and
// code; this shows that a case-folded repeat is treated exactly like an exact one.
struct Case {
  std::string name;
  std::string exact;   // the key repeated as it is
  std::string folded;  // the key repeated in another letter case
  std::string want;    // the record read, in compact JSON
  std::string code;    // "" or the error code
};

// Cases that expect success write their code as "", and this helper gives "" for anything that is
// not an Exception.
std::string Code(const Error& err) {
  const exception::Exception* e = exception::AsException(err);
  return e == nullptr ? "" : e->GetErrorCode();
}

// Each record starts value-initialised, and the whole record is compared through compact Marshal,
// so any field a repeat disturbed shows up in the comparison.
template <class Record>
void Check(const std::vector<Case>& cases) {
  const json::deserializerJSONImpl reader;
  for (const Case& c : cases) {
    for (const std::string& text : {c.exact, c.folded}) {
      SCOPED_TRACE(c.name + ": " + text);
      Record r{};
      EXPECT_EQ(Code(reader.ReadString(&r, text)), c.code);
      EXPECT_EQ(json::Marshal(r), c.want);
    }
  }
}

TEST(RepeatedKeysTest, ConfigurationFile) {
  const std::string empty = R"("ModelCreatedBy":"","PluginName":"","PluginType":"","GotoFolderForPlugin":"",)";
  const std::string noPaths = R"("RemoteFilePath":{"LMIDarwinPaths":{"Path":""},"RelvoDarwinFilePaths":{"Paths":null},)"
                              R"("RelvoLinuxFilePaths":{"Paths":null}}})";
  const std::string logging = R"({"Logging":{"LogLevel":"","MaxLogFileSizeInMB":0,"OldLogFileToKeep":0},)";
  // Builds the compact marshal of a Config in which only the broker, the thumbprint and the
  // RemoteFilePath text vary; the fixed pieces follow declaration order, the order Marshal writes,
  // and the remote text must close the record.
  auto config = [&](const std::string& broker, const std::string& thumb, const std::string& remote) {
    return logging + empty + R"("BrokerPath":")" + broker + R"(","RelvoThumbPrint":")" + thumb +
           R"(","RelvoSessionIDRegex":"",)" + remote;
  };
  // In the wrong-kind case, decoding goes on after the error, so the later RelvoThumbPrint is
  // still set. In the RemoteFilePath case, the second object fills only the Linux paths and keeps
  // the first object's LMIDarwinPaths, so nested objects merge rather than replace. Lists, by
  // contrast, are replaced whole.
  Check<Config>({
      {"a later text replaces an earlier one", R"({"BrokerPath":"/a","BrokerPath":"/b"})",
       R"({"BrokerPath":"/a","brokerpath":"/b"})", config("/b", "", noPaths), ""},
      {"a repeat of the wrong kind is an error and keeps the earlier text",
       R"({"BrokerPath":"/a","BrokerPath":7,"RelvoThumbPrint":"T"})",
       R"({"BrokerPath":"/a","BROKERPATH":7,"RelvoThumbPrint":"T"})", config("/a", "T", noPaths),
       "JSONFailedToDeserialize"},
      {"repeated RemoteFilePath objects merge field by field",
       R"({"RemoteFilePath":{"LMIDarwinPaths":{"Path":"m"}},)"
       R"("RemoteFilePath":{"RelvoLinuxFilePaths":{"Paths":["p/%s"]}}})",
       R"({"RemoteFilePath":{"LMIDarwinPaths":{"Path":"m"}},)"
       R"("remoteFilePath":{"RelvoLinuxFilePaths":{"Paths":["p/%s"]}}})",
       config("", "",
              R"("RemoteFilePath":{"LMIDarwinPaths":{"Path":"m"},"RelvoDarwinFilePaths":{"Paths":null},)"
              R"("RelvoLinuxFilePaths":{"Paths":["p/%s"]}}})"),
       ""},
      {"a repeated list replaces the earlier one",
       R"({"RemoteFilePath":{"RelvoLinuxFilePaths":{"Paths":["a","b"],"Paths":["c"]}}})",
       R"({"RemoteFilePath":{"RelvoLinuxFilePaths":{"Paths":["a","b"],"PATHS":["c"]}}})",
       config("", "",
              R"("RemoteFilePath":{"LMIDarwinPaths":{"Path":""},"RelvoDarwinFilePaths":{"Paths":null},)"
              R"("RelvoLinuxFilePaths":{"Paths":["c"]}}})"),
       ""},
  });
}

// An unset time marshals as the zero time's text, which is what the first case expects next to the
// repeated Value.
TEST(RepeatedKeysTest, ChecksumFile) {
  const std::string digest = "0123456789abcdef0123456789abcdef";
  Check<ChecksumConfig>({
      {"a later text replaces an earlier one", R"({"Value":"old","Value":")" + digest + R"("})",
       R"({"Value":"old","value":")" + digest + R"("})",
       R"({"Value":")" + digest + R"(","LastSnapshotSentAt":"0001-01-01T00:00:00Z"})", ""},
      {"a repeated time of the wrong kind is an error and keeps the earlier one",
       R"({"LastSnapshotSentAt":"2026-12-17T06:00:00Z","LastSnapshotSentAt":1})",
       R"({"LastSnapshotSentAt":"2026-12-17T06:00:00Z","lastsnapshotsentat":1})",
       R"({"Value":"","LastSnapshotSentAt":"2026-12-17T06:00:00Z"})", "JSONFailedToDeserialize"},
  });
}

// The fingerprints file uses the keys variableID and value, and folded spellings of those keys
// still match.
TEST(RepeatedKeysTest, FingerprintsFile) {
  using remoteAccess::RelvoProfileFingerPrints;
  Check<std::vector<RelvoProfileFingerPrints>>({
      {"a later text replaces an earlier one", R"([{"variableID":"RelvoThumbPrint","value":"A","value":"B"}])",
       R"([{"variableID":"RelvoThumbPrint","value":"A","Value":"B"}])",
       R"([{"variableID":"RelvoThumbPrint","value":"B"}])", ""},
      {"a repeat of the wrong kind is an error and keeps the earlier text",
       R"([{"variableID":"RelvoThumbPrint","variableID":["x"],"value":"A"}])",
       R"([{"variableID":"RelvoThumbPrint","VARIABLEID":["x"],"value":"A"}])",
       R"([{"variableID":"RelvoThumbPrint","value":"A"}])", "JSONFailedToDeserialize"},
  });
}

}  // namespace
}  // namespace varnel::conf
