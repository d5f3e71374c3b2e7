/*
 * Turns a statistics record into an HTTP request for the configured host and hands it to the
 * shared poster. The host comes from the app's setting or else the environment, and is checked
 * each time a request is built. A missing or malformed host, or a record that cannot be written,
 * yields no request, and the caller then sends nothing.
 */
#include "Public/Utils/ZQFaceNetwork.hpp"

#include <cstdlib>
#include <mutex>

#include "platform/log.hpp"

namespace vyzel {
namespace ios {
namespace {

struct HostSetting {
  std::mutex mutex;
  std::optional<std::string> value;
};

HostSetting& hostSetting() {
  static HostSetting* setting = new HostSetting();  // never destroyed: usable at exit
  return *setting;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsPort(const std::string& s) {
  // Five digits at most keep the sum below 100000, so it cannot overflow. "00080" passes as 80,
  // while "0" and "65536" fail the range test.
  if (s.empty() || s.size() > 5) return false;
  long value = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

// Labels of letters, digits and inner hyphens, separated by single dots
// (an IPv4 address is such a name too).
bool IsHostName(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.') {
      // label is the length of the current label. It is 0 at the start and after a dot, so "a..b"
      // is refused, and s[i - 1] is read only when a character precedes.
      if (label == 0 || s[i - 1] == '-') return false;
      label = 0;
    } else if (IsAlnum(c) || (c == '-' && label > 0)) {
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  return label > 0 && s.back() != '-';
}

bool IsBracketedIpv6(const std::string& s) {
  if (s.size() < 4 || s.front() != '[' || s.back() != ']') return false;
  size_t colons = 0;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') {
      ++colons;
    } else if (!IsHex(c) && c != '.') {
      return false;
    }
  }
  // "[::1]" has two colons and passes; "[1:2]" has one and is refused.
  return colons >= 2;
}

}  // namespace

std::string ZQFaceNetwork::statisticsHost() {
  {
    HostSetting& setting = hostSetting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    // A value set by the app wins over the environment even when it is empty, which turns the
    // upload off; setting nullopt brings the environment back.
    if (setting.value) return *setting.value;
  }
  const char* env = std::getenv("VYZEL_STATISTICS_HOST");
  return env != nullptr ? std::string(env) : std::string();
}

void ZQFaceNetwork::setStatisticsHost(std::optional<std::string> host) {
  HostSetting& setting = hostSetting();
  std::lock_guard<std::mutex> lock(setting.mutex);
  setting.value = std::move(host);
}

bool ZQFaceNetwork::isValidHost(const std::string& host) {
  std::string name = host;
  // The address has colons of its own, so the port is looked for only after the bracket:
  // "[::1]:8080" splits into "[::1]" and ":8080".
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    name = host.substr(0, close + 1);
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || !IsPort(rest.substr(1)))) return false;
    return IsBracketedIpv6(name);
  }
  const size_t colon = host.find(':');
  if (colon != std::string::npos) {
    // The split is at the first colon, so an address without brackets such as "::1" fails here, as
    // does "host:" with its empty port.
    if (!IsPort(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  return IsHostName(name);
}

std::optional<platform::HttpRequest> ZQFaceNetwork::getLogUploadingRequest(
    const platform::Json& record) {
  const std::string host = statisticsHost();
  if (host.empty()) return std::nullopt;
  if (!isValidHost(host)) {
    // The value is not logged: a mistaken setting such as "user:password@host"
    // would put a secret into the log.
    platform::Log("statistics upload skipped: the statistics host setting is not a host name");
    return std::nullopt;
  }
  platform::JsonWriteOptions options;
  options.pretty = true;
  options.ascii = true;
  std::optional<std::string> body = platform::WriteJson(record, options);
  if (!body) {
    platform::Log("statistics upload skipped: the record cannot be written as JSON");
    return std::nullopt;
  }
  platform::HttpRequest request;
  // The host check lets no slash, question mark or at sign through, so the setting can supply only
  // a name and a port, not change the path.
  request.url = "http://" + host + kStatisticsPath;
  request.body = std::move(*body);
  return request;
}

void ZQFaceNetwork::sendRequest(platform::HttpRequest request,
                                const std::function<void()>& /*completionHandler*/) {
  platform::HttpPoster::Shared().Post(std::move(request));
}

}  // namespace ios
}  // namespace vyzel
