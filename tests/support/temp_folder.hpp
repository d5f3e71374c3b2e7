// A fresh folder below the test temp directory, removed with everything in
// it when the object goes.
#ifndef VYZEL_TESTS_SUPPORT_TEMP_FOLDER_HPP_
#define VYZEL_TESTS_SUPPORT_TEMP_FOLDER_HPP_

#include <string>

namespace vyzel {
namespace test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string At(const std::string& relative) const;
  // Writes bytes to the file at relative, making its folders; the full path.
  std::string Write(const std::string& relative, const std::string& bytes) const;
  // Makes the folder at relative and its parents; the full path.
  std::string MakeFolder(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_TEMP_FOLDER_HPP_
