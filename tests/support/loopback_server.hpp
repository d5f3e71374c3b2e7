// A real HTTP server on 127.0.0.1 and a free port, started and stopped by
// the test, recording every POST it gets (any path). Answers:
// - "/moved": 302 to "/openapi/v2/stat/sdkdata";
// - "/slow", and every path after HoldAnswers(): held until Release();
// - anything else: 200 with "{}" and a cookie, so a client that kept
//   cookies would be caught sending it back.
#ifndef VYZEL_TESTS_SUPPORT_LOOPBACK_SERVER_HPP_
#define VYZEL_TESTS_SUPPORT_LOOPBACK_SERVER_HPP_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vyzel {
namespace test {

class LoopbackServer {
 public:
  struct Seen {
    std::string method, path, body, content_type, cookie;
  };

  LoopbackServer();
  // Releases held answers, then stops the server.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "127.0.0.1:<port>".
  std::string HostPort() const;
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;

  std::vector<Seen> seen();
  // Waits (really, on the server's thread) until n requests have arrived;
  // false after 10 s.
  bool WaitFor(size_t n);
  void HoldAnswers();
  void Release();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_LOOPBACK_SERVER_HPP_
