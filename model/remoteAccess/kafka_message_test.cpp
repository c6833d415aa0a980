/*
 * Checks the report's wire form and helpers: the compact JSON of a zero and a filled report, with
 * every key in declaration order; IsZero against one change in each section; the %+v text form;
 * and the fingerprint entry's JSON keys on writing and reading.
 */
#include "model/remoteAccess/kafka_message.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/format/format.h"
#include "common/json/json.h"
#include "model/remoteAccess/relvo_profile_finger_prints.h"

namespace varnel::remoteAccess {
namespace {

// Pins the zero report's full key order, so any renamed or reordered member breaks this string and
// changes every report's checksum.
TEST(KafkaMessageTest, CompactJSONOfZeroReportHasEveryKeyInOrder) {
  EXPECT_EQ(json::Marshal(KafkaMessage{}),
            R"({"status":0,"detail":"","msgLMI":{"remoteAccessHostID":0,"oslmi":0,"osSpec":0,)"
            R"("timeZoneIndex":0,"currentPort":0,"installedBuild":"","licenseType":0,"productBuild":0,)"
            R"("productType":0,"productVersion":"","installedVersion":"","license":""},)"
            R"("msgRelvo":{"sessionID":"","thumbPrint":""}})");
}

TEST(KafkaMessageTest, CompactJSONOfFilledReport) {
  KafkaMessage m;
  m.Status = -500;
  m.Detail = "RelvoError[open /x<y>&z: permission denied]\b\f\n\r\t\x01\x1f\"\\";
  // The largest uint64 stays an unquoted decimal number, with no loss of precision.
  m.MsgLMI.RemoteAccessHostID = std::numeric_limits<std::uint64_t>::max();
  m.MsgLMI.License = "\xe2\x80\xa8\xe2\x80\xa9\xff";
  m.MsgRelvo.SessionID = "12 34";
  // Valid multi-byte text and the surrounding spaces pass through unchanged.
  m.MsgRelvo.ThumbPrint = " t\xc3\xa9 ";
  EXPECT_EQ(json::Marshal(m),
            R"({"status":-500,"detail":"RelvoError[open /x\u003cy\u003e\u0026z: permission denied])"
            R"(\b\f\n\r\t\u0001\u001f\"\\","msgLMI":{"remoteAccessHostID":18446744073709551615,)"
            R"("oslmi":0,"osSpec":0,"timeZoneIndex":0,"currentPort":0,"installedBuild":"","licenseType":0,)"
            R"("productBuild":0,"productType":0,"productVersion":"","installedVersion":"",)"
            R"("license":"\u2028\u2029\ufffd"},"msgRelvo":{"sessionID":"12 34","thumbPrint":" t)"
            "\xc3\xa9"
            R"( "}})");
}

TEST(KafkaMessageTest, ZeroReportIsRecognisedInEverySection) {
  EXPECT_TRUE(IsZero(KafkaMessage{}));
  KafkaMessage status;
  status.Status = 200;
  KafkaMessage lmi;
  lmi.MsgLMI.ProductType = 1;
  KafkaMessage lmiText;
  lmiText.MsgLMI.InstalledVersion = "1";
  KafkaMessage relvo;
  // A single space is not empty text, so this report is not zero.
  relvo.MsgRelvo.ThumbPrint = " ";
  for (const KafkaMessage& m : {status, lmi, lmiText, relvo}) EXPECT_FALSE(IsZero(m));
}

TEST(KafkaMessageTest, FullTextFormNamesTheFields) {
  KafkaMessage m;
  m.Status = 200;
  m.Detail = "Success";
  m.MsgRelvo = {"s1", "t1"};
  // %+v names each field, nests sections in braces and prints empty text as nothing after the
  // colon.
  EXPECT_EQ(format::Sprintf("%+v", m),
            "{Status:200 Detail:Success MsgLMI:{RemoteAccessHostID:0 OSLMI:0 OSSpec:0 TimeZoneIndex:0 "
            "CurrentPort:0 InstalledBuild: LicenseType:0 ProductBuild:0 ProductType:0 ProductVersion: "
            "InstalledVersion: License:} MsgRelvo:{SessionID:s1 ThumbPrint:t1}}");
}

TEST(RelvoProfileFingerPrintsTest, KeysAreLowerCamelCaseBothWays) {
  std::vector<RelvoProfileFingerPrints> list = {{"RelvoThumbPrint", "abc"}};
  EXPECT_EQ(json::Marshal(list), R"([{"variableID":"RelvoThumbPrint","value":"abc"}])");

  std::vector<RelvoProfileFingerPrints> read;
  json::deserializerJSONImpl d;
  // Key matching on read ignores case, and a missing key leaves its member empty; ReadString
  // returns nullptr on success.
  ASSERT_EQ(d.ReadString(&read, R"([{"VARIABLEID":"x","value":"1"},{"variableID":"y"}])"), nullptr);
  EXPECT_EQ(read, (std::vector<RelvoProfileFingerPrints>{{"x", "1"}, {"y", ""}}));
}

}  // namespace
}  // namespace varnel::remoteAccess
