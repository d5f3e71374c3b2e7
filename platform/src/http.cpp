#include "platform/http.hpp"

#include <curl/curl.h>

#include <chrono>

#include "platform/log.hpp"

namespace vyzel {
namespace platform {
namespace {

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

bool IsHttpUrl(const std::string& url) {
  return url.size() > 7 && url.compare(0, 7, "http://") == 0;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpPoster::HttpPoster(HttpPostOptions options) : options_(options) {
  GlobalInit();
  worker_ = std::thread([this] { Run(); });
}

HttpPoster::~HttpPoster() {
  size_t dropped = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped = queue_.size();
    queue_.clear();
  }
  wake_.notify_all();
  worker_.join();
  if (dropped > 0) Log("HTTP POST: %zu queued request(s) dropped at shutdown", dropped);
}

HttpPoster& HttpPoster::Shared() {
  static HttpPoster poster;
  return poster;
}

bool HttpPoster::Post(HttpRequest request) {
  if (!IsHttpUrl(request.url)) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++counts_.refused;
    }
    Log("HTTP POST refused: not an http:// URL");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || queue_.size() >= options_.queue_capacity) {
      ++counts_.refused;
      // Logged outside the lock below; the URL is the host's setting, not a
      // secret, but the body may be, so it is never logged.
    } else {
      queue_.push_back(std::move(request));
      wake_.notify_one();
      return true;
    }
  }
  Log("HTTP POST to %s dropped: queue full", request.url.c_str());
  return false;
}

bool HttpPoster::WaitIdle(double timeout_seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, std::chrono::duration<double>(timeout_seconds),
                        [this] { return queue_.empty() && !busy_; });
}

HttpPoster::Counts HttpPoster::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

void HttpPoster::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    HttpRequest request = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    Send(request);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
}

void HttpPoster::Send(const HttpRequest& request) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.failed;
    return;
  }
  struct curl_slist* headers = nullptr;
  // No "Expect: 100-continue" round trip for larger bodies.
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& h : request.headers) {
    headers = curl_slist_append(headers, (h.first + ": " + h.second).c_str());
  }
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options_.total_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rc == CURLE_OK) {
      ++counts_.answered;
    } else {
      ++counts_.failed;
    }
  }
  if (rc != CURLE_OK) {
    Log("HTTP POST to %s failed: %s", request.url.c_str(), error[0] ? error : curl_easy_strerror(rc));
  }
}

}  // namespace platform
}  // namespace vyzel
