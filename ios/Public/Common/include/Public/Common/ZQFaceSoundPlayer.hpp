// The prompt sounds of the capture flows: one player at a time, its file
// taken from the sound bundle inside the app's main bundle.
#ifndef VYZEL_IOS_PUBLIC_COMMON_ZQFACESOUNDPLAYER_HPP_
#define VYZEL_IOS_PUBLIC_COMMON_ZQFACESOUNDPLAYER_HPP_

#include <memory>
#include <string>

#include "platform/sound.hpp"

namespace vyzel {
namespace ios {

class ZQFaceSoundPlayer {
 public:
  static constexpr const char* kSoundBundleName = "com.ombri.oxa.face.vyzel.bundle";

  // Plays name.type from the sound bundle, at volume 0 when not audible (it
  // still plays for its whole length, so a flow waiting for it waits the
  // same). A file that is not there plays nothing and keeps the previous
  // player; a file that is there replaces, and so ends, the previous player,
  // even when it cannot be decoded (no player then).
  void play(const std::string& name, const std::string& type, bool audible);
  // Stops the player and drops it.
  void stop();
  // No player, or one that has finished.
  bool idle() const { return player_ == nullptr || !player_->isPlaying(); }
  const platform::SoundPlayer* player() const { return player_.get(); }

 private:
  std::unique_ptr<platform::SoundPlayer> player_;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_PUBLIC_COMMON_ZQFACESOUNDPLAYER_HPP_
