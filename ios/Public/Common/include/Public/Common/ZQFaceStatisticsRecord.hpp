// A capture run's statistics record, kept by each capture flow and sent
// once per run to the statistics service (Public/Utils/ZQFaceNetwork.hpp).
//
// The record is a JSON object that grows over the run:
//
// | Key        | Value                                                   | Written                      |
// |------------|---------------------------------------------------------|------------------------------|
// | "stm"      | ms since 1970 (with fraction) at the run's first frame  | noteStart, once              |
// | "facesize" | "{{x, y}, {w, h}}" of the first face that passed the size check (image coordinates) | noteFaceSize, once |
// | "ftm"      | ms at the first accepted frame                          | noteFirstFace, once          |
// | "finish"   | 1 success, 0 time-out                                   | setFinish, at each event     |
// | "msg"      | prompt key -> how often it was newly given              | at sending                   |
// | "etm"      | ms at sending                                           | at sending                   |
// | "appid"    | the host app's bundle identifier                        | at sending                   |
// | "system"   | the device's system version                             | at sending                   |
// | "version"  | the framework's version, kVersion                       | at sending                   |
// | "device"   | the device's model name (ZQFaceUtil::iphoneType)        | at sending                   |
// | "lv"       | liveness runs only: the completed actions, in list order | at sending                  |
//
// Nothing else goes into it: no face data, no images, no identifiers of
// the person. Times are read from the platform clock.
#ifndef VYZEL_IOS_PUBLIC_COMMON_ZQFACESTATISTICSRECORD_HPP_
#define VYZEL_IOS_PUBLIC_COMMON_ZQFACESTATISTICSRECORD_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/json.hpp"

namespace vyzel {
namespace ios {

class ZQFaceStatisticsRecord {
 public:
  // The framework's version as VyzelManager::getVersion reports it.
  static constexpr const char* kVersion = "3.3.0.0";

  ZQFaceStatisticsRecord();

  // "stm" = now, unless the run already has it.
  void noteStart();
  // "ftm" = now, unless the run already has it.
  void noteFirstFace();
  // "facesize" = the text of faceRect, unless the run already has it.
  void noteFaceSize(const platform::Rect& faceRect);
  // "finish" = finish (1 success, 0 time-out); a later event of the same
  // run overwrites it, though the record may already have been sent.
  void setFinish(int finish);
  // Counts one newly given prompt under its key.
  void countPrompt(const std::string& key);

  // Completes the record and sends it, unless this run's record was sent
  // before (startRequeat): "msg", "etm", "appid", "system", "version",
  // "device", and "lv" when completedActions is given (liveness runs). The
  // guard is set whether or not an upload is configured, so a run behaves
  // the same with or without a statistics host.
  void logUploadingRequest(const std::optional<std::vector<int64_t>>& completedActions =
                               std::nullopt);

  // Empties the record and the prompt counts and clears the guard, for the
  // next run.
  void reset();

  const platform::Json& logDictionary() const { return logDictionary_; }
  const platform::Json& msgDict() const { return msgDict_; }
  bool startRequeat() const { return startRequeat_; }

  // The actions of liveActionList that are no longer in currentLiveList,
  // in liveActionList's order: what "lv" holds.
  static std::vector<int64_t> completedActions(const std::vector<int64_t>& liveActionList,
                                               const std::vector<int64_t>& currentLiveList);

 private:
  platform::Json logDictionary_;
  platform::Json msgDict_;
  bool startRequeat_ = false;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_PUBLIC_COMMON_ZQFACESTATISTICSRECORD_HPP_
