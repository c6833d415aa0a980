/*
 * Makes a uniquely named folder under the system temporary folder and gives tests helpers to
 * write, read, check and list files in it, then deletes the whole tree on destruction. Every
 * helper joins its name onto dir_ through Path, so a name may reach into subfolders.
 */
#include "test/support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

namespace varnel::testsupport {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
  // mkdtemp fills in the six trailing X characters in place, so pattern becomes the real folder
  // name.
  std::string pattern = (fs::temp_directory_path() / prefix).string() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  dir_ = std::move(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restoring owner permissions first lets remove_all enter a folder a test left locked, and the
  // error_code overloads keep the destructor from throwing.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir_, ec);
}

std::string TempDir::Path(std::string_view name) const {
  std::string path = dir_;
  path.push_back('/');
  path.append(name);
  return path;
}

std::string TempDir::Write(std::string_view name, std::string_view text) const {
  std::string path = Path(name);
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
  return path;
}

std::optional<std::string> TempDir::Read(std::string_view name) const {
  std::ifstream in(Path(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file yields an empty string, not nullopt.
  s << in.rdbuf();
  return s.str();
}

bool TempDir::Exists(std::string_view name) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(Path(name), ec));
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  std::error_code ec;
  // If the folder cannot be opened, ec is set and the result is empty; sorting makes the order
  // independent of the filesystem.
  for (const auto& e : fs::directory_iterator(dir_, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace varnel::testsupport
