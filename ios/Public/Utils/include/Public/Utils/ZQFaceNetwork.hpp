// The statistics upload: one POST of a run's record to the statistics
// service, fire and forget.
//
// The service's host is a setting with no default: until the host app
// names one (setStatisticsHost, or the variable VYZEL_STATISTICS_HOST),
// nothing is uploaded at all. The request always goes over plain HTTP to
// that host and the fixed path; the setting names a host and an optional
// port and nothing else, so it cannot change the scheme, the path or add
// credentials. Sending goes through the platform's HTTP poster (its one
// background worker, bounded queue, time-outs, no redirects, no cookies),
// so the frame's thread never waits on the network, and a failed request
// is logged and dropped.
#ifndef VYZEL_IOS_PUBLIC_UTILS_ZQFACENETWORK_HPP_
#define VYZEL_IOS_PUBLIC_UTILS_ZQFACENETWORK_HPP_

#include <functional>
#include <optional>
#include <string>

#include "platform/http.hpp"
#include "platform/json.hpp"

namespace vyzel {
namespace ios {

class ZQFaceNetwork {
 public:
  static constexpr const char* kStatisticsPath = "/openapi/v2/stat/sdkdata";

  // The statistics host: what setStatisticsHost set, else the variable
  // VYZEL_STATISTICS_HOST, else "" (no upload). Setting no value goes back
  // to the variable.
  static std::string statisticsHost();
  static void setStatisticsHost(std::optional<std::string> host);
  // A DNS name or IPv4 address, or an IPv6 address in brackets, optionally
  // followed by ":" and a port 1..65535.
  static bool isValidHost(const std::string& host);

  // The POST of the record to http://<host>/openapi/v2/stat/sdkdata, its
  // body the record's pretty JSON text in plain ASCII (other characters as
  // \u escapes), no headers of its own. No value when no host is set, when
  // the host setting is not a host (logged), or when the record cannot be
  // written as JSON (logged).
  static std::optional<platform::HttpRequest> getLogUploadingRequest(const platform::Json& record);

  // Hands the request to the background worker and returns at once. The
  // answer is never read and completionHandler is never called.
  static void sendRequest(platform::HttpRequest request,
                          const std::function<void()>& completionHandler);
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_PUBLIC_UTILS_ZQFACENETWORK_HPP_
