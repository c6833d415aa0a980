// The fixed build of the app tests: version metadata, build time and commit
// identifier stand in for the build settings while a FixedBuild lives.
#ifndef VARNEL_COMMON_APP_TEST_SUPPORT_H_
#define VARNEL_COMMON_APP_TEST_SUPPORT_H_

#include <string_view>

#include "common/app/version.h"
#include "common/runtime/util/swap_guard.h"

namespace varnel::app::testdata {

inline constexpr std::string_view kMetadata =
    R"({"FixedFileInfo":{"FileVersion":{"Major":1,"Minor":0,"Patch":709,"Build":0},)"
    R"("ProductVersion":{"Major":1,"Minor":0,"Patch":709,"Build":0},"FileType":"01"},)"
    R"("StringFileInfo":{"FileDescription":"varnel","LegalCopyright":"(c) Maker",)"
    R"("OriginalFilename":"varnel","ProductVersion":"1.0.709","ProductName":"Family"},)"
    R"("VarFileInfo":{"Translation":{"LangID":"0409"}}})";
inline constexpr std::string_view kCompileDate = "Wed, 01 Apr 2026 10:39:40 +0000";

// Puts kMetadata, kCompileDate and an empty commit identifier in place of the
// build settings and empties the metadata cache; on destruction empties the
// cache again and restores the settings.
class FixedBuild {
 public:
  FixedBuild() { internal::ResetMetadata(); }
  ~FixedBuild() { internal::ResetMetadata(); }
  FixedBuild(const FixedBuild&) = delete;
  FixedBuild& operator=(const FixedBuild&) = delete;

 private:
  util::SwapGuard<std::string_view> metadata_{metadataText, kMetadata};
  util::SwapGuard<std::string_view> date_{compileDateText, kCompileDate};
  util::SwapGuard<std::string_view> sha_{BuildCommitSHA, ""};
};

}  // namespace varnel::app::testdata

#endif  // VARNEL_COMMON_APP_TEST_SUPPORT_H_
