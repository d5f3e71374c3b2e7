// Fire-and-forget HTTP POST through libcurl, for uploads whose answer
// nobody reads (the capture statistics). Requests go to one background
// worker through a bounded queue, so the caller's thread never waits on the
// network: Post returns at once, a full queue refuses the request, and a
// failed request is logged and dropped, never retried.
//
// Every request: plain http:// only (other schemes are refused), no
// redirects followed, no cookies kept or sent, no proxy from the
// environment, connect and total time-outs. The body is sent as given; the
// answer is read and thrown away.
#ifndef VYZEL_PLATFORM_HTTP_HPP_
#define VYZEL_PLATFORM_HTTP_HPP_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vyzel {
namespace platform {

struct HttpRequest {
  std::string url;  // "http://host[:port]/path"
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond curl's own
};

struct HttpPostOptions {
  long connect_timeout_ms = 5000;
  long total_timeout_ms = 10000;
  size_t queue_capacity = 16;  // requests waiting, beside the one in flight
};

class HttpPoster {
 public:
  explicit HttpPoster(HttpPostOptions options = HttpPostOptions());
  // Lets the request in flight finish (bounded by its time-outs) and drops
  // the waiting ones.
  ~HttpPoster();
  HttpPoster(const HttpPoster&) = delete;
  HttpPoster& operator=(const HttpPoster&) = delete;

  // The process-wide poster, made on first use.
  static HttpPoster& Shared();

  // Queues the request; false (and a log line) when it is refused: not an
  // http:// URL, or the queue is full.
  bool Post(HttpRequest request);

  // Waits until nothing is queued or in flight, or the timeout passes (a
  // real wait on the worker, for tests and orderly shutdown); true when idle.
  bool WaitIdle(double timeout_seconds);

  struct Counts {
    uint64_t answered = 0;  // got an HTTP answer, whatever its status
    uint64_t failed = 0;    // no answer: refused connection, time-out, ...
    uint64_t refused = 0;   // never queued
  };
  Counts counts() const;

 private:
  void Run();
  void Send(const HttpRequest& request);

  const HttpPostOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<HttpRequest> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  Counts counts_;
  std::thread worker_;
};

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_HTTP_HPP_
