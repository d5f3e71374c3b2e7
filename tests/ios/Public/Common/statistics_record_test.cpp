#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Public/Common/ZQFaceStatisticsRecord.hpp"
#include "Public/Utils/ZQFaceNetwork.hpp"
#include "Public/Utils/ZQFaceUtil.hpp"
#include "platform/clock.hpp"
#include "platform/http.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "support/loopback_server.hpp"

namespace vyzel {
namespace ios {
namespace {

using platform::Json;
using platform::MakeRect;

constexpr double kStart = 1767225600.25;  // 2026-01-01 00:00:00.25 UTC

// A statistics service on the loopback address, a scripted clock and known
// device settings. The records go through the process-wide poster, as in
// the flows.
class StatisticsUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    ZQFaceNetwork::setStatisticsHost(server_.HostPort());
    platform::settings::SetBundleIdentifier(std::string("com.example.host"));
    platform::settings::SetSystemVersion(std::string("12.4.1"));
  }
  void TearDown() override {
    server_.Release();
    EXPECT_TRUE(platform::HttpPoster::Shared().WaitIdle(30));
    ZQFaceNetwork::setStatisticsHost(std::nullopt);
    platform::settings::SetBundleIdentifier(std::nullopt);
    platform::settings::SetSystemVersion(std::nullopt);
  }

  // What the server got, once the poster is done with everything queued.
  std::vector<test::LoopbackServer::Seen> Delivered() {
    EXPECT_TRUE(platform::HttpPoster::Shared().WaitIdle(30));
    return server_.seen();
  }

  static Json Parse(const std::string& body) {
    auto parsed = platform::ParseJson(body);
    EXPECT_TRUE(parsed.has_value()) << body;
    return parsed.value_or(Json());
  }

  static std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
  }

  platform::ManualClock clock_{kStart};
  platform::ScopedClock scoped_{clock_};
  test::LoopbackServer server_;
  ZQFaceStatisticsRecord record_;
};

TEST_F(StatisticsUpload, ASuccessfulDetectionRunWithoutPrompts) {
  record_.noteStart();
  clock_.Advance(1.5);
  record_.noteFaceSize(MakeRect(100, 100, 100, 160));
  record_.noteFirstFace();
  clock_.Advance(0.125);
  record_.setFinish(1);
  record_.logUploadingRequest();
  EXPECT_TRUE(record_.startRequeat());

  const auto seen = Delivered();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/openapi/v2/stat/sdkdata");
  EXPECT_EQ(seen[0].cookie, "");
  for (unsigned char c : seen[0].body) ASSERT_LT(c, 0x80);
  // The platform's pretty form: two-space indent, "key" : value.
  EXPECT_EQ(seen[0].body.rfind("{\n  \"stm\" : ", 0), 0u) << seen[0].body;

  const Json body = Parse(seen[0].body);
  EXPECT_EQ(Keys(body), (std::vector<std::string>{"stm", "facesize", "ftm", "finish", "msg", "etm",
                                                  "appid", "system", "version", "device"}));
  EXPECT_DOUBLE_EQ(body["stm"].get<double>(), 1767225600250.0);
  EXPECT_EQ(body["facesize"], "{{100, 100}, {100, 160}}");
  EXPECT_DOUBLE_EQ(body["ftm"].get<double>(), 1767225601750.0);
  EXPECT_EQ(body["finish"], 1);
  EXPECT_TRUE(body["msg"].is_object());
  EXPECT_TRUE(body["msg"].empty());
  EXPECT_DOUBLE_EQ(body["etm"].get<double>(), 1767225601875.0);
  EXPECT_EQ(body["appid"], "com.example.host");
  EXPECT_EQ(body["system"], "12.4.1");
  EXPECT_EQ(body["version"], "3.3.0.0");
  EXPECT_EQ(body["device"], ZQFaceUtil::iphoneType());
  // The record sent is the record kept.
  EXPECT_EQ(body, record_.logDictionary());
}

TEST_F(StatisticsUpload, ALivenessRunThatTimesOutAfterTheBlink) {
  record_.noteStart();
  record_.countPrompt("headUp");
  record_.countPrompt("moveCloser");
  record_.countPrompt("headUp");
  record_.noteFirstFace();
  // The actions were (0, 3); the blink is done, the turn left is not.
  record_.setFinish(0);
  record_.logUploadingRequest(ZQFaceStatisticsRecord::completedActions({0, 3}, {3}));

  const auto seen = Delivered();
  ASSERT_EQ(seen.size(), 1u);
  const Json body = Parse(seen[0].body);
  EXPECT_EQ(body["finish"], 0);
  EXPECT_EQ(body["lv"], Json::array({0}));
  EXPECT_EQ(body["msg"], Json::parse(R"({"headUp": 2, "moveCloser": 1})"));
  EXPECT_EQ(Keys(body["msg"]), (std::vector<std::string>{"headUp", "moveCloser"}));
  EXPECT_FALSE(body.contains("facesize"));  // no face passed the size check
  EXPECT_EQ(Keys(body).back(), "lv");
}

TEST_F(StatisticsUpload, OneRecordPerRunUntilReset) {
  record_.noteStart();
  record_.setFinish(0);
  record_.logUploadingRequest();
  // A second time-out and a late success of the same run send nothing.
  clock_.Advance(10);
  record_.setFinish(0);
  record_.logUploadingRequest();
  record_.setFinish(1);
  record_.logUploadingRequest();
  EXPECT_EQ(record_.logDictionary()["finish"], 1);
  ASSERT_EQ(Delivered().size(), 1u);

  // The next run starts empty and sends again, once.
  record_.reset();
  EXPECT_FALSE(record_.startRequeat());
  EXPECT_TRUE(record_.logDictionary().empty());
  EXPECT_TRUE(record_.msgDict().empty());
  clock_.Advance(5);
  record_.noteStart();
  record_.setFinish(1);
  record_.logUploadingRequest();
  record_.logUploadingRequest();
  const auto seen = Delivered();
  ASSERT_EQ(seen.size(), 2u);
  const Json second = Parse(seen[1].body);
  EXPECT_DOUBLE_EQ(second["stm"].get<double>(), (kStart + 15) * 1000);
  EXPECT_EQ(second["finish"], 1);
  EXPECT_EQ(Parse(seen[0].body)["finish"], 0);
}

TEST_F(StatisticsUpload, FirstValuesStayForTheRun) {
  record_.noteStart();
  record_.noteFaceSize(MakeRect(1, 2, 3, 4));
  record_.noteFirstFace();
  clock_.Advance(3);
  record_.noteStart();
  record_.noteFaceSize(MakeRect(5, 6, 7, 8));
  record_.noteFirstFace();
  EXPECT_DOUBLE_EQ(record_.logDictionary()["stm"].get<double>(), kStart * 1000);
  EXPECT_DOUBLE_EQ(record_.logDictionary()["ftm"].get<double>(), kStart * 1000);
  EXPECT_EQ(record_.logDictionary()["facesize"], "{{1, 2}, {3, 4}}");
}

TEST_F(StatisticsUpload, NoHostMeansNoUploadAtAll) {
  ZQFaceNetwork::setStatisticsHost(std::string());
  const auto before = platform::HttpPoster::Shared().counts();
  platform::ScopedLogCapture log;
  record_.noteStart();
  record_.setFinish(1);
  record_.logUploadingRequest();
  EXPECT_TRUE(record_.startRequeat());  // the run behaves the same
  EXPECT_TRUE(Delivered().empty());
  const auto after = platform::HttpPoster::Shared().counts();
  EXPECT_EQ(after.answered + after.failed + after.refused,
            before.answered + before.failed + before.refused);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(StatisticsUpload, AServiceThatIsDownIsLoggedOnceAndNotRetried) {
  std::string host;
  {
    test::LoopbackServer gone;
    host = gone.HostPort();
  }  // stopped: the port refuses connections now
  ZQFaceNetwork::setStatisticsHost(host);
  const auto before = platform::HttpPoster::Shared().counts();
  platform::ScopedLogCapture log;
  record_.setFinish(0);
  record_.logUploadingRequest();
  ASSERT_TRUE(platform::HttpPoster::Shared().WaitIdle(30));
  record_.logUploadingRequest();  // the guard holds after a failure too
  ASSERT_TRUE(platform::HttpPoster::Shared().WaitIdle(30));
  const auto after = platform::HttpPoster::Shared().counts();
  EXPECT_EQ(after.failed, before.failed + 1);
  EXPECT_EQ(after.answered, before.answered);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_NE(log.messages()[0].find("failed"), std::string::npos) << log.messages()[0];
}

TEST_F(StatisticsUpload, ASlowServiceNeverHoldsTheCaller) {
  server_.HoldAnswers();
  const auto before = platform::HttpPoster::Shared().counts();
  record_.setFinish(1);
  record_.logUploadingRequest();
  ASSERT_TRUE(server_.WaitFor(1));
  // The caller is back while the service still holds its answer: the
  // request is in flight, neither answered nor failed.
  record_.reset();
  record_.setFinish(0);
  record_.logUploadingRequest();
  const auto during = platform::HttpPoster::Shared().counts();
  EXPECT_EQ(during.answered, before.answered);
  EXPECT_EQ(during.failed, before.failed);
  server_.Release();
  const auto seen = Delivered();
  EXPECT_EQ(seen.size(), 2u);
  const auto after = platform::HttpPoster::Shared().counts();
  EXPECT_EQ(after.answered, before.answered + 2);
}

TEST(ZQFaceStatisticsRecord, CompletedActionsKeepTheListOrder) {
  struct Case {
    std::vector<int64_t> list, remaining, done;
  };
  const Case cases[] = {
      {{0, 3}, {3}, {0}},
      {{1, 6}, {}, {1, 6}},
      {{3, 0, 5}, {0}, {3, 5}},
      {{0, 0, 2}, {2}, {0, 0}},
      {{4}, {4}, {}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZQFaceStatisticsRecord::completedActions(c.list, c.remaining), c.done);
  }
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
