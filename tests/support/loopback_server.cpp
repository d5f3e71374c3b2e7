/*
 * Runs an HTTP server on its own thread and shares one State between its handlers and the test.
 * Each POST is recorded under the mutex before it is answered, so WaitFor() and seen() also report
 * requests whose answers are still held. Release() lets held handlers finish, and the destructor
 * relies on that to shut down.
 */
#include "support/loopback_server.hpp"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vyzel {
namespace test {

struct LoopbackServer::State {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable seen_cv, released_cv;
  std::vector<Seen> seen;
  bool hold = false;
  bool released = false;

  void Handle(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mutex);
    seen.push_back(Seen{req.method, req.path, req.body, req.get_header_value("Content-Type"),
                        req.get_header_value("Cookie")});
    seen_cv.notify_all();
    // Tested before the hold, so this path is answered at once even after HoldAnswers().
    if (req.path == "/moved") {
      res.status = 302;
      res.set_header("Location", "/openapi/v2/stat/sdkdata");
      return;
    }
    if (hold || req.path == "/slow") {
      // Waiting gives up the mutex, so other requests are still recorded and Release() can get in.
      // Once `released` is set it stays set, and later held paths answer "late" without waiting.
      released_cv.wait(lock, [this] { return released; });
      res.set_content("late", "text/plain");
      return;
    }
    res.set_header("Set-Cookie", "session=abc; Path=/");
    res.set_content("{}", "application/json");
  }
};

LoopbackServer::LoopbackServer() : state_(new State()) {
  // The handlers and the thread keep this raw pointer; it stays valid because the destructor joins
  // the thread before state_ goes.
  State* s = state_.get();
  s->server.Post(".*", [s](const httplib::Request& req, httplib::Response& res) {
    s->Handle(req, res);
  });
  s->port = s->server.bind_to_any_port("127.0.0.1");
  s->thread = std::thread([s] { s->server.listen_after_bind(); });
  // stop() only stops a running server, so the loop must be up first.
  while (!s->server.is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
  // A handler still waiting for release would keep the server thread from ending, and join() would
  // then hang.
  Release();
  state_->server.stop();
  state_->thread.join();
}

std::string LoopbackServer::HostPort() const {
  return "127.0.0.1:" + std::to_string(state_->port);
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://" + HostPort() + path;
}

std::vector<LoopbackServer::Seen> LoopbackServer::seen() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->seen;
}

bool LoopbackServer::WaitFor(size_t n) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The count covers all requests since the start, and the condition is tested before waiting, so
  // earlier arrivals satisfy it at once.
  return state_->seen_cv.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return state_->seen.size() >= n; });
}

void LoopbackServer::HoldAnswers() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->hold = true;
}

void LoopbackServer::Release() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->released = true;
  state_->released_cv.notify_all();
}

}  // namespace test
}  // namespace vyzel
