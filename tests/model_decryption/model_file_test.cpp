// A model of several megabytes, packed as the project stores model files,
// comes back through Decryption and the net-record reader unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "caffe/util/io.hpp"
#include "model_decryption/decryption.hpp"
#include "model_decryption/waes.hpp"
#include "model_decryption/waes_generator.hpp"
#include "caffe/util/net_writer.hpp"
#include "support/net_records.hpp"
#include "waes_fixtures.hpp"

namespace vyzel {
namespace test {
namespace {

using wbaesdecryption::Decryption;

// Input 1x1024, an inner product of 1024 -> 1100 with its weights and bias
// (about 4.5 MB of reals), and a softmax.
caffe::NetParameter BigNet() {
  caffe::LayerParameter ip = MakeLayer("ip", "InnerProduct", {"data"}, {"ip"});
  ip.inner_product_param_.num_output_ = 1100;
  std::vector<float> weights(1100 * 1024), bias(1100);
  Bytes noise = RandomBytes(weights.size(), 8);
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = (noise[i] - 128) / 64.f;
  for (std::size_t i = 0; i < bias.size(); ++i) bias[i] = static_cast<float>(i) * 0.25f - 7.f;
  ip.blobs_ = {MakeBlob({1100, 1024}, weights), MakeBlob({1100}, bias)};
  return MakeNet("big", {MakeInputLayer("data", "data", {1, 1024}), ip,
                         MakeLayer("prob", "Softmax", {"ip"}, {"prob"})});
}

class ModelFile : public testing::Test {
 protected:
  void SetUp() override {
    wbaesdecryption::waesInstallCipher(nullptr);
    const std::string path = VYZEL_TEST_BUILTIN_ENCRYPT_CONTAINER;
    if (path.empty()) GTEST_SKIP() << "built with a ready decrypt container: no encrypt tables";
    Bytes container = ReadBytes(path);
    packer_ = std::make_shared<const wbaesdecryption::WaesCipher>(
        wbaesdecryption::waesInflateTables(container.data(), container.size()), nullptr);
    ASSERT_TRUE(packer_->encryptLoaded());
  }

  // Packs `plain` into the file as the packer does.
  void Pack(const std::string& plain) {
    Bytes sealed;
    ASSERT_EQ(0, wbaesdecryption::waesPackModel(
                     *packer_, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                     &sealed));
    ASSERT_EQ(sealed.size() % 16, 0u);
    ASSERT_GE(sealed.size(), plain.size());
    ASSERT_NE(0, std::memcmp(sealed.data(), plain.data(), 64));
    WriteBytes(file_.str(), sealed);
  }

  std::shared_ptr<const wbaesdecryption::WaesCipher> packer_;
  TempPath file_{"big_model.bin"};
};

TEST_F(ModelFile, OneRecordThroughMemory) {
  const caffe::NetParameter net = BigNet();
  const std::string record = WriteNetRecord(net);
  ASSERT_GT(record.size(), 4u << 20);
  ASSERT_NE(record.size() % 16, 0u) << "the padding should be exercised";
  Pack(record);

  char* buffer = nullptr;
  long length = 0;
  ASSERT_EQ(0, Decryption().decrypt_from_file(file_.c_str(), buffer, length));
  std::unique_ptr<char[]> owned(buffer);
  ASSERT_EQ(static_cast<std::size_t>(length), (record.size() + 15) / 16 * 16);
  EXPECT_EQ(0, std::memcmp(buffer, record.data(), record.size()));

  caffe::NetParameter read;
  std::size_t consumed = 0;
  ASSERT_TRUE(caffe::LoadNetParameterFromMemory(buffer, static_cast<std::size_t>(length), read,
                                                false, &consumed));
  EXPECT_EQ(consumed, record.size());
  EXPECT_EQ(FirstDifference(net, read), "");
}

TEST_F(ModelFile, StructureAndWeightsThroughAStream) {
  const caffe::NetParameter net = BigNet();
  const std::string model = WriteModel(net, BlobEncoding{true, 0.f});
  Pack(model);

  std::istringstream stream;
  ASSERT_EQ(0, Decryption().decrypt_file(file_.c_str(), stream));
  caffe::NetParameter structure, weights;
  ASSERT_TRUE(caffe::LoadNetParameterFromFile(stream, structure, true));
  ASSERT_TRUE(caffe::LoadNetParameterFromFile(stream, weights, true));
  EXPECT_EQ(FirstDifference(StructureOf(net), structure), "");
  // Quantised weights come back as the writer rounded them.
  ASSERT_EQ(weights.layer_.size(), 3u);
  ASSERT_EQ(weights.layer_[1].blobs_.size(), 2u);
  const std::vector<float>& want = net.layer_[1].blobs_[0].data_;
  const std::vector<float>& got = weights.layer_[1].blobs_[0].data_;
  ASSERT_EQ(got.size(), want.size());
  const float scale = ChooseScale(want);
  for (std::size_t i = 0; i < want.size(); i += 997) {
    ASSERT_EQ(got[i], Quantize(want[i], scale) / scale) << i;
  }
}

}  // namespace
}  // namespace test
}  // namespace vyzel
