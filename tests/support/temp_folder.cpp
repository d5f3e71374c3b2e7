/*
 * Makes a uniquely named directory on construction and builds paths inside it for the other
 * methods. path_ carries the state up to the destructor: if mkdtemp fails, a test failure is
 * recorded, path_ stays empty and there is nothing to delete.
 */
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace vyzel {
namespace test {

TempFolder::TempFolder() {
  std::string pattern = testing::TempDir() + "vyzel-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy of the
  // pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  // Canonical, so that paths compare equal to what realpath gives.
  path_ = std::filesystem::canonical(buf.data()).string();
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::At(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempFolder::Write(const std::string& relative, const std::string& bytes) const {
  const std::filesystem::path full(At(relative));
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full.string();
}

std::string TempFolder::MakeFolder(const std::string& relative) const {
  std::filesystem::create_directories(At(relative));
  return At(relative);
}

}  // namespace test
}  // namespace vyzel
