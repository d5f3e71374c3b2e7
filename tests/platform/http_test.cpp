/*
 * Runs HttpPoster against a real loopback server to check what is sent and how each outcome is
 * counted and logged. Post only queues a request for a worker, so tests call WaitIdle before they
 * look at how it ended. The server's handlers run on other threads and share their record with the
 * test under one mutex.
 */
#include "platform/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/log.hpp"

namespace vyzel {
namespace platform {
namespace {

// A real HTTP server on 127.0.0.1 and a free port, started and stopped by
// the test, recording every request it gets.
class LoopbackServer {
 public:
  struct Seen {
    std::string method, path, body, content_type, cookie;
  };

  LoopbackServer() {
    server_.Post("/openapi/v2/stat/sdkdata", [this](const httplib::Request& req,
                                                     httplib::Response& res) {
      Record(req);
      // Offered so that a client that kept cookies would give itself away on its next request.
      res.set_header("Set-Cookie", "session=abc; Path=/");
      res.set_content("{}", "application/json");
    });
    server_.Post("/moved", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.status = 302;
      // The target also records, so a followed redirect would show up as a second entry.
      res.set_header("Location", "/openapi/v2/stat/sdkdata");
    });
    server_.Post("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      std::unique_lock<std::mutex> lock(mutex_);
      // Waiting gives up the mutex, so other threads can still record and read. The predicate
      // covers spurious wakeups and a Release that came first.
      released_cv_.wait(lock, [this] { return released_; });
      res.set_content("late", "text/plain");
    });
    // Binding here, before the thread starts, means port_ is set by the time anyone calls Url.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only stops a running server, so the loop must be up first.
    while (!server_.is_running()) std::this_thread::yield();
  }
  // Release comes first because a handler still waiting in /slow would keep the server from
  // finishing, and join would then hang. The thread uses server_, so it must be joined before the
  // members are destroyed.
  ~LoopbackServer() {
    Release();
    server_.stop();
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy made under the lock, so the test can read it while handlers go on recording.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // Waits (really, on the server's thread) until n requests have arrived.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Gives false after 10 seconds, so a lost request fails the test and does not hang it.
    return seen_cv_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.size() >= n; });
  }
  // Opens /slow for good: requests that arrive later pass straight through.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }

 private:
  // Takes mutex_ itself, so a handler must call it before locking; the mutex is not recursive.
  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(Seen{req.method, req.path, req.body, req.get_header_value("Content-Type"),
                         req.get_header_value("Cookie")});
    seen_cv_.notify_all();
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards seen_ and released_.
  std::mutex mutex_;
  std::condition_variable seen_cv_, released_cv_;
  std::vector<Seen> seen_;
  bool released_ = false;
};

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
  // A 302 counts as an answer, not as a failure.
  EXPECT_EQ(poster.counts().answered, 1u);
}

TEST(HttpPoster, OnlyPlainHttpUrls) {
  ScopedLogCapture log;
  HttpPoster poster;
  // Post itself refuses these, so the counts can be read at once, without WaitIdle.
  EXPECT_FALSE(poster.Post(HttpRequest{"https://127.0.0.1/x", "", {}}));
  EXPECT_FALSE(poster.Post(HttpRequest{"file:///etc/passwd", "", {}}));
  EXPECT_FALSE(poster.Post(HttpRequest{"", "", {}}));
  EXPECT_EQ(poster.counts().refused, 3u);
  EXPECT_EQ(log.messages().size(), 3u);
}

TEST(HttpPoster, AServerThatIsDownIsLoggedAndDropped) {
  std::string url;
  {
    // Started only to obtain a port that is closed again afterwards.
    LoopbackServer gone;
    url = gone.Url("/openapi/v2/stat/sdkdata");
  }  // stopped: the port refuses connections now
  ScopedLogCapture log;
  HttpPoster poster;
  ASSERT_TRUE(poster.Post(HttpRequest{url, "x", {}}));
  ASSERT_TRUE(poster.WaitIdle(10));
  EXPECT_EQ(poster.counts().failed, 1u);
  ASSERT_EQ(log.messages().size(), 1u);
  // rfind limited to position 0 is a starts-with test.
  EXPECT_EQ(log.messages()[0].rfind("HTTP POST to " + url + " failed: ", 0), 0u)
      << log.messages()[0];
  // The prefix "HTTP POST to " is 13 characters long, so the search starts just after the URL and
  // covers only the reason.
  EXPECT_EQ(log.messages()[0].find('x', url.size() + 13), std::string::npos);  // no body
}

TEST(HttpPoster, ASlowServerTimesOutAndNeverBlocksTheCaller) {
  LoopbackServer server;
  ScopedLogCapture log;
  HttpPostOptions options;
  // Requests time out one after another, so three of them take about 0.9 s in all.
  options.total_timeout_ms = 300;
  options.queue_capacity = 2;
  HttpPoster poster(options);
  ASSERT_TRUE(poster.Post(HttpRequest{server.Url("/slow"), "1", {}}));
  // Without this wait request 1 might still hold one of the two queue places, and request 3 would
  // be refused.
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
  // Three timeouts and one refusal give at least four messages.
  EXPECT_GE(log.messages().size(), 4u);
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
