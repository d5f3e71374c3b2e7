/*
 * Registers small test layers under made-up type names and checks what the process-wide registry
 * then creates, lists, logs and refuses. CreateFirst and CreateSecond build layers that differ
 * only in the string type() gives, so that string tells which creator ran. Fixture tests register
 * through Add, which notes each name for TearDown to erase. The last test depends on that
 * clean-up, since it compares the registry's whole list with the engine's own 25 types.
 */
#include "caffe/layer_factory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "caffe/layer.hpp"
#include "support/log_capture.hpp"

namespace caffe {
namespace {

using vyzel::test::LogCapture;
using Blobs = std::vector<Blob<float>*>;
using Registry = LayerRegistry<float>;

template <int kTag>
class TaggedLayer : public Layer<float> {
 public:
  explicit TaggedLayer(const LayerParameter& param) : Layer<float>(param) {}
  const char* type() const override { return kTag == 1 ? "First" : "Second"; }
  void Reshape(const Blobs&, const Blobs&) override {}

 protected:
  void Forward_cpu(const Blobs&, const Blobs&) override {}
  void Backward_cpu(const Blobs&, const std::vector<bool>&, const Blobs&) override {}
};

std::shared_ptr<Layer<float>> CreateFirst(const LayerParameter& p) {
  return std::make_shared<TaggedLayer<1>>(p);
}
std::shared_ptr<Layer<float>> CreateSecond(const LayerParameter& p) {
  return std::make_shared<TaggedLayer<2>>(p);
}

// The registry lives for the process; every type a test adds is taken out
// again, so that the engine's own list is what other tests see.
class LayerRegistryTest : public testing::Test {
 protected:
  void Add(const std::string& type, Registry::Creator creator) {
    // The name is noted before the registry sees it, so it is erased even if the call is refused.
    // A name added twice is erased twice, and the second erase finds nothing to remove.
    added_.push_back(type);
    Registry::AddCreator(type, creator);
  }
  void TearDown() override {
    for (const std::string& type : added_) Registry::Registry().erase(type);
  }
  std::vector<std::string> added_;
};

// The type picks the creator, and the name is what the log line of CreateLayer shows. The rest of
// the record keeps its defaults.
LayerParameter Named(const std::string& name, const std::string& type) {
  LayerParameter p;
  p.name_ = name;
  p.type_ = type;
  return p;
}

// Byte order, with bytes compared as unsigned values.
bool ByteLess(const std::string& a, const std::string& b) {
  // memcmp compares bytes as unsigned, so 0xC3 (195) sorts above 'b' (98) even where char is
  // signed. If the common length is equal, the shorter string goes first: "a" and "a_" tie on one
  // byte, then 1 < 2.
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c != 0 ? c < 0 : a.size() < b.size();
}

TEST_F(LayerRegistryTest, CreatesTheRegisteredClass) {
  Add("TestFirst", &CreateFirst);
  LogCapture capture;
  // Capture began after Add, so the exact text compared below comes from CreateLayer alone.
  std::shared_ptr<Layer<float>> layer = Registry::CreateLayer(Named("conv9", "TestFirst"));
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->type(), "First");
  EXPECT_EQ(layer->layer_param().name_, "conv9");
  EXPECT_EQ(capture.text(), "[INFO]\tCreating layer conv9\n");
}

TEST_F(LayerRegistryTest, UnknownTypeListsEveryRegisteredType) {
  Add("TestFirst", &CreateFirst);
  Add("TestSecond", &CreateSecond);
  std::vector<std::string> types;
  // The expected list is read from the registry itself, because the engine's types are in it along
  // with the two added here. The explicit sort means that the registry's own iteration order does
  // not matter.
  for (const auto& entry : Registry::Registry()) types.push_back(entry.first);
  std::sort(types.begin(), types.end(), ByteLess);
  std::string known;
  for (size_t i = 0; i < types.size(); ++i) known += (i ? ", " : "") + types[i];
  const size_t before = Registry::Registry().size();

  LogCapture capture;
  EXPECT_FALSE(Registry::CreateLayer(Named("scale1", "Scale")));
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "[INFO]\tCreating layer scale1",
                "[ERROR]\t(registry.count(type)) == (1)Unknown layer type: Scale (known types: " +
                    known + ")"}));
  // A failed lookup must not leave an entry behind, as indexing a map by a missing key would.
  EXPECT_EQ(Registry::Registry().size(), before);
  EXPECT_EQ(Registry::Registry().count("Scale"), 0u);
  EXPECT_NE(known.find("TestFirst, TestSecond"), std::string::npos);
}

TEST_F(LayerRegistryTest, LaterRegistrationWins) {
  Add("TestTwice", &CreateFirst);
  LogCapture capture;
  Add("TestTwice", &CreateSecond);
  // The lines are compared before CreateLayer runs, because that call logs a line of its own.
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"[ERROR]\t(registry.count(type)) == (0)Layer type TestTwice "
                                      "already registered."}));
  std::shared_ptr<Layer<float>> layer = Registry::CreateLayer(Named("x", "TestTwice"));
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->type(), "Second");
}

TEST_F(LayerRegistryTest, NullCreatorIsRefused) {
  Add("TestNull", &CreateFirst);
  LogCapture capture;
  // A null creator must leave the earlier entry in place, so "First" is still what gets built
  // below.
  Add("TestNull", nullptr);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"[ERROR]\tcreator"});
  std::shared_ptr<Layer<float>> layer = Registry::CreateLayer(Named("x", "TestNull"));
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->type(), "First");
}

TEST_F(LayerRegistryTest, TypeListIsInByteOrder) {
  // 0xC3 sorts after every ASCII byte; upper case before lower case.
  for (const char* type : {"b", "\xC3\xA9t", "B", "a_", "Z", "a"}) Add(type, &CreateFirst);
  const std::vector<std::string> list = Registry::LayerTypeList();
  std::vector<std::string> ours;
  // Engine types may stand between the test's six names. Picking ours out in list order keeps
  // their relative order, which the next check compares.
  for (const std::string& t : list) {
    if (std::find(added_.begin(), added_.end(), t) != added_.end()) ours.push_back(t);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"B", "Z", "a", "a_", "b", "\xC3\xA9t"}));
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), ByteLess));

  std::string joined;
  for (size_t i = 0; i < list.size(); ++i) joined += (i ? ", " : "") + list[i];
  EXPECT_EQ(Registry::LayerTypeListString(), joined);
}

TEST_F(LayerRegistryTest, EmptyTypeNameStillJoinsWithSeparators) {
  Add("", &CreateFirst);
  Add("TestAfterEmpty", &CreateFirst);
  const std::string listed = Registry::LayerTypeListString();
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test. The empty name adds no text of its own, which leaves its separator in front.
  EXPECT_EQ(listed.rfind(", ", 0), 0u) << listed;  // "" comes first
  EXPECT_NE(listed.find(", TestAfterEmpty"), std::string::npos) << listed;
}

TEST_F(LayerRegistryTest, RegistererAddsAType) {
  // LayerRegisterer bypasses Add, so the name is noted by hand. Without this the type would stay
  // registered after the test.
  added_.push_back("TestRegisterer");
  LayerRegisterer<float> registerer("TestRegisterer", &CreateSecond);
  std::shared_ptr<Layer<float>> layer = Registry::CreateLayer(Named("r", "TestRegisterer"));
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->type(), "Second");
}

// The engine registers exactly the documented type strings, and each
// creator builds a layer that names its own registered type.
TEST(EngineLayerTypes, ExactlyTheDocumentedTypesEachBuildingItsClass) {
  const std::set<std::string> documented = {
      "BatchNorm", "Concat",  "Convolution", "Deconvolution", "Dropout",   "Eltwise",
      "Filter",    "Flatten", "Im2col",      "InnerProduct",  "Input",     "LRN",
      "Normalize", "Pooling", "Power",       "ReLU",          "Reshape",   "Resize",
      "Sigmoid",   "Silence", "Slice",       "Softmax",       "Split",     "TanH",
      "Threshold"};
  // A set drops repeated literals silently, so the count shows that no name above is written
  // twice.
  ASSERT_EQ(documented.size(), 25u);
  const std::vector<std::string> listed = Registry::LayerTypeList();
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), documented);
  // The set comparison alone would hide a type listed twice; equal sizes rule that out.
  EXPECT_EQ(listed.size(), documented.size());
  for (const std::string& type : listed) {
    SCOPED_TRACE(type);
    EXPECT_EQ(documented.count(type), 1u);
    std::shared_ptr<Layer<float>> layer = Registry::CreateLayer(Named("probe", type));
    ASSERT_TRUE(layer);
    EXPECT_EQ(std::string(layer->type()), type);
  }
}

}  // namespace
}  // namespace caffe
