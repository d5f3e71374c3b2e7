#include "platform/http.hpp"

#include <gtest/gtest.h>

#include "platform/log.hpp"
#include "support/loopback_server.hpp"

namespace vyzel {
namespace platform {
namespace {

using test::LoopbackServer;

TEST(HttpPoster, PostsTheBodyToThePath) {
  LoopbackServer server;
  ScopedLogCapture log;
  HttpPoster poster;
  const std::string body = "{\n  \"finish\" : 1\n}";
  ASSERT_TRUE(poster.Post(HttpRequest{server.Url("/openapi/v2/stat/sdkdata"), body, {}}));
  ASSERT_TRUE(poster.WaitIdle(10));
  // A second request does not carry the cookie the first answer set.
  ASSERT_TRUE(poster.Post(HttpRequest{server.Url("/openapi/v2/stat/sdkdata"), "2", {}}));
  ASSERT_TRUE(poster.WaitIdle(10));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/openapi/v2/stat/sdkdata");
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[1].body, "2");
  EXPECT_EQ(seen[1].cookie, "");
  EXPECT_EQ(poster.counts().answered, 2u);
  EXPECT_EQ(poster.counts().failed, 0u);
  EXPECT_TRUE(log.messages().empty());
}

TEST(HttpPoster, RedirectsAreNotFollowed) {
  LoopbackServer server;
  HttpPoster poster;
  ASSERT_TRUE(poster.Post(HttpRequest{server.Url("/moved"), "x", {}}));
  ASSERT_TRUE(poster.WaitIdle(10));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/moved");
  EXPECT_EQ(poster.counts().answered, 1u);
}

TEST(HttpPoster, OnlyPlainHttpUrls) {
  ScopedLogCapture log;
  HttpPoster poster;
  EXPECT_FALSE(poster.Post(HttpRequest{"https://127.0.0.1/x", "", {}}));
  EXPECT_FALSE(poster.Post(HttpRequest{"file:///etc/passwd", "", {}}));
  EXPECT_FALSE(poster.Post(HttpRequest{"", "", {}}));
  EXPECT_EQ(poster.counts().refused, 3u);
  EXPECT_EQ(log.messages().size(), 3u);
}

TEST(HttpPoster, AServerThatIsDownIsLoggedAndDropped) {
  std::string url;
  {
    LoopbackServer gone;
    url = gone.Url("/openapi/v2/stat/sdkdata");
  }  // stopped: the port refuses connections now
  ScopedLogCapture log;
  HttpPoster poster;
  ASSERT_TRUE(poster.Post(HttpRequest{url, "x", {}}));
  ASSERT_TRUE(poster.WaitIdle(10));
  EXPECT_EQ(poster.counts().failed, 1u);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0].rfind("HTTP POST to " + url + " failed: ", 0), 0u)
      << log.messages()[0];
  EXPECT_EQ(log.messages()[0].find('x', url.size() + 13), std::string::npos);  // no body
}

TEST(HttpPoster, ASlowServerTimesOutAndNeverBlocksTheCaller) {
  LoopbackServer server;
  ScopedLogCapture log;
  HttpPostOptions options;
  options.total_timeout_ms = 300;
  options.queue_capacity = 2;
  HttpPoster poster(options);
  ASSERT_TRUE(poster.Post(HttpRequest{server.Url("/slow"), "1", {}}));
  ASSERT_TRUE(server.WaitFor(1));  // the worker is now stuck in the slow request
  // Post returns at once while the worker waits; the queue holds two more.
  EXPECT_TRUE(poster.Post(HttpRequest{server.Url("/slow"), "2", {}}));
  EXPECT_TRUE(poster.Post(HttpRequest{server.Url("/slow"), "3", {}}));
  EXPECT_FALSE(poster.Post(HttpRequest{server.Url("/slow"), "4", {}}));
  EXPECT_EQ(poster.counts().refused, 1u);
  ASSERT_TRUE(poster.WaitIdle(30));
  EXPECT_EQ(poster.counts().failed, 3u);  // each one timed out
  EXPECT_EQ(poster.counts().answered, 0u);
  server.Release();
  EXPECT_GE(log.messages().size(), 4u);
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
