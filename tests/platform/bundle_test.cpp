/*
 * Exercises bundle lookup and the folder settings on a real folder tree with real symbolic links.
 * The main bundle is found through a process-wide setting, a resource path is resolved inside it,
 * and that path can be opened as a bundle of its own. Since the settings and environment variables
 * outlive a test, the tests clear them when done.
 */
#include "platform/bundle.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/settings.hpp"
#include "support/temp_folder.hpp"

namespace vyzel {
namespace platform {
namespace {

class BundleTest : public testing::Test {
 protected:
  void SetUp() override {
    app_ = tmp_.MakeFolder("App.app");
    tmp_.Write("App.app/com.ombri.oxa.face.model.bundle/score.binary", "score");
    tmp_.Write("App.app/com.ombri.oxa.face.model.bundle/sub/inner.bin", "inner");
    tmp_.Write("App.app/top.txt", "top");
    // This file lies beside the app folder, giving the link test a real target outside the bundle.
    tmp_.Write("secret.txt", "outside");
    settings::SetMainBundleFolder(app_);
  }
  void TearDown() override { settings::SetMainBundleFolder(std::nullopt); }

  // The model folder is first looked up as a resource of the main bundle, so a folder counts as a
  // resource too. A failed step gives nullopt, which the tests assert on before using the bundle.
  std::optional<Bundle> ModelBundle() {
    auto main = Bundle::Main();
    if (!main) return std::nullopt;
    auto path = main->PathForResource("com.ombri.oxa.face.model.bundle");
    if (!path) return std::nullopt;
    return Bundle::WithPath(*path);
  }

  test::TempFolder tmp_;
  std::string app_;
};

TEST_F(BundleTest, FindsResourcesByFullName) {
  auto model = ModelBundle();
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(model->path(), app_ + "/com.ombri.oxa.face.model.bundle");
  EXPECT_EQ(*model->PathForResource("score.binary"), model->path() + "/score.binary");
  EXPECT_EQ(*model->PathForResource("score", "binary"), model->path() + "/score.binary");
  EXPECT_EQ(*model->PathForResource("sub/inner.bin"), model->path() + "/sub/inner.bin");
  EXPECT_FALSE(model->PathForResource("blur.binary").has_value());
  EXPECT_EQ(*Bundle::Main()->PathForResource("top.txt"), app_ + "/top.txt");
}

TEST_F(BundleTest, RefusesNamesThatLeaveTheBundle) {
  auto model = ModelBundle();
  ASSERT_TRUE(model.has_value());
  // The three links differ in where they lead: an absolute path outside, a sibling inside, and the
  // parent folder. Only the sibling may resolve.
  ASSERT_EQ(symlink((tmp_.path() + "/secret.txt").c_str(),
                    (model->path() + "/link.bin").c_str()), 0);
  ASSERT_EQ(symlink("score.binary", (model->path() + "/alias.bin").c_str()), 0);
  ASSERT_EQ(symlink("..", (model->path() + "/up").c_str()), 0);
  // Most of these names lead to something that exists, such as top.txt one level up, so a mere
  // check for existence would let them through. In "sub/../../top.txt" the first ".." only returns
  // to the bundle and the second leaves it.
  const char* refused[] = {
      "",                    // empty
      "../top.txt",          // up and out
      "sub/../../top.txt",
      "..",
      "/etc/passwd",         // absolute
      "link.bin",            // a link to a file outside
      "up/top.txt",          // a link to the folder above
      "up",
      ".",                   // the bundle itself is no resource
  };
  for (const char* name : refused) {
    EXPECT_FALSE(model->PathForResource(name).has_value()) << name;
  }
  EXPECT_FALSE(model->PathForResource("", "binary").has_value());
  // The length 14 counts the 12 characters of the name, the zero byte and the x. Without it the
  // string would end at the zero byte and name a real file.
  EXPECT_FALSE(model->PathForResource(std::string("score.binary\0x", 14)).has_value());
  // A link that stays inside resolves to its target.
  EXPECT_EQ(*model->PathForResource("alias.bin"), model->path() + "/score.binary");
}

TEST_F(BundleTest, MissingFoldersGiveNoBundle) {
  settings::SetMainBundleFolder(tmp_.At("Nothing.app"));
  EXPECT_FALSE(Bundle::Main().has_value());
  EXPECT_FALSE(Bundle::WithPath(tmp_.At("secret.txt")).has_value());  // a file
  EXPECT_FALSE(Bundle::WithPath("").has_value());
}

TEST_F(BundleTest, MainBundleFolderComesFromTheEnvironment) {
  // Clears the folder SetUp installed, so that the variable set next supplies the value.
  settings::SetMainBundleFolder(std::nullopt);
  ASSERT_EQ(setenv("VYZEL_MAIN_BUNDLE", app_.c_str(), 1), 0);
  EXPECT_EQ(Bundle::Main()->path(), app_);
  unsetenv("VYZEL_MAIN_BUNDLE");
  // The default is the running program's folder.
  char self[4096];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  std::string exe(self, static_cast<size_t>(n));
  EXPECT_EQ(settings::MainBundleFolder(), exe.substr(0, exe.rfind('/')));
}

TEST(Folders, DocumentsAndLibraryUnderTheHomeSetting) {
  settings::SetHomeFolder("/var/mobile/Containers/Data/X");
  EXPECT_EQ(DocumentsFolder(), "/var/mobile/Containers/Data/X/Documents");
  EXPECT_EQ(LibraryFolder(), "/var/mobile/Containers/Data/X/Library");
  // A trailing slash in the setting must not be doubled when the subfolder is joined on.
  settings::SetHomeFolder("/home/u/");
  EXPECT_EQ(DocumentsFolder(), "/home/u/Documents");
  settings::SetHomeFolder(std::nullopt);
  ASSERT_EQ(setenv("VYZEL_HOME", "/h", 1), 0);
  EXPECT_EQ(LibraryFolder(), "/h/Library");
  unsetenv("VYZEL_HOME");
  EXPECT_EQ(AppendPathComponent("/a", "b"), "/a/b");
  // An empty base adds no slash, which would turn a relative name into an absolute one.
  EXPECT_EQ(AppendPathComponent("", "b"), "b");
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
