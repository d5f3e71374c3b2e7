/*
 * Gathers a run's facts in one JSON object and its prompt counts in a second, and joins them when
 * the record is sent. The note methods keep the first value of a run, while setFinish keeps the
 * latest. Sending closes the guard, and reset() opens it again along with emptying both objects.
 */
#include "Public/Common/ZQFaceStatisticsRecord.hpp"

#include <algorithm>

#include "Public/Utils/ZQFaceNetwork.hpp"
#include "Public/Utils/ZQFaceUtil.hpp"
#include "platform/clock.hpp"
#include "platform/device.hpp"
#include "platform/settings.hpp"

namespace vyzel {
namespace ios {

ZQFaceStatisticsRecord::ZQFaceStatisticsRecord()
    : logDictionary_(platform::Json::object()), msgDict_(platform::Json::object()) {}

void ZQFaceStatisticsRecord::noteStart() {
  if (!logDictionary_.contains("stm")) logDictionary_["stm"] = platform::NowMs();
}

void ZQFaceStatisticsRecord::noteFirstFace() {
  if (!logDictionary_.contains("ftm")) logDictionary_["ftm"] = platform::NowMs();
}

void ZQFaceStatisticsRecord::noteFaceSize(const platform::Rect& faceRect) {
  if (!logDictionary_.contains("facesize")) {
    logDictionary_["facesize"] = platform::ToString(faceRect);
  }
}

void ZQFaceStatisticsRecord::setFinish(int finish) { logDictionary_["finish"] = finish; }

void ZQFaceStatisticsRecord::countPrompt(const std::string& key) {
  platform::Json& count = msgDict_[key];
  // A key seen for the first time holds no integer yet, so it starts at 1; later calls add 1.
  count = count.is_number_integer() ? count.get<int64_t>() + 1 : int64_t{1};
}

void ZQFaceStatisticsRecord::logUploadingRequest(
    const std::optional<std::vector<int64_t>>& completedActions) {
  if (startRequeat_) return;
  startRequeat_ = true;
  // The request body is written further down in this same call, so prompts counted afterwards do
  // not reach the upload.
  logDictionary_["msg"] = msgDict_;
  logDictionary_["etm"] = platform::NowMs();
  logDictionary_["appid"] = platform::settings::BundleIdentifier();
  logDictionary_["system"] = platform::SystemVersion();
  logDictionary_["version"] = kVersion;
  logDictionary_["device"] = ZQFaceUtil::iphoneType();
  if (completedActions) logDictionary_["lv"] = *completedActions;

  std::optional<platform::HttpRequest> request =
      ZQFaceNetwork::getLogUploadingRequest(logDictionary_);
  // The upload never answers back, so no handler is passed: the guard stays
  // set until reset, and a run sends at most one record.
  if (request) ZQFaceNetwork::sendRequest(std::move(*request), nullptr);
}

void ZQFaceStatisticsRecord::reset() {
  logDictionary_ = platform::Json::object();
  msgDict_ = platform::Json::object();
  startRequeat_ = false;
}

// A list of 1, 2, 3 with only 3 still current gives 1, 2. The comparison is by value, so an action
// listed twice is kept or dropped in both places together.
std::vector<int64_t> ZQFaceStatisticsRecord::completedActions(
    const std::vector<int64_t>& liveActionList, const std::vector<int64_t>& currentLiveList) {
  std::vector<int64_t> done;
  for (int64_t action : liveActionList) {
    if (std::find(currentLiveList.begin(), currentLiveList.end(), action) ==
        currentLiveList.end()) {
      done.push_back(action);
    }
  }
  return done;
}

}  // namespace ios
}  // namespace vyzel
