// A temporary folder for tests: made fresh under the system's temporary
// folder, removed with everything in it when the object goes away.
//
// Only tests use this; nothing here is part of the plugin.
#ifndef VARNEL_TEST_SUPPORT_TEMP_DIR_H_
#define VARNEL_TEST_SUPPORT_TEMP_DIR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::testsupport {

class TempDir {
 public:
  // Makes the folder, named after `prefix` with a unique ending. Throws
  // std::runtime_error when it cannot be made (GoogleTest reports that as a
  // failure of the test that owns it).
  explicit TempDir(std::string_view prefix = "varnel-test");
  // Removes the folder and everything in it, even when a test left the
  // folder itself without write permission; errors are ignored.
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's own path, without a closing slash.
  const std::string& path() const { return dir_; }

  // The path of `name` inside the folder (`name` may hold slashes).
  std::string Path(std::string_view name) const;

  // Writes `text` to `name` inside the folder, making the folders on the way
  // and replacing any file there, and returns its path. Fails the calling
  // test (ADD_FAILURE) when the file cannot be written.
  std::string Write(std::string_view name, std::string_view text) const;

  // The content of `name` inside the folder, or nullopt when it cannot be
  // opened (absent, no permission).
  std::optional<std::string> Read(std::string_view name) const;

  // Whether `name` exists inside the folder (a dangling link counts).
  bool Exists(std::string_view name) const;

  // The names of the folder's entries (not recursive), sorted.
  std::vector<std::string> List() const;

 private:
  std::string dir_;
};

}  // namespace varnel::testsupport

#endif  // VARNEL_TEST_SUPPORT_TEMP_DIR_H_
