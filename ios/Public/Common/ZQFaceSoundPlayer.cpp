/*
 * Finds a sound through two nested bundles and gives it to a newly created player that this object
 * owns.
 */
#include "Public/Common/ZQFaceSoundPlayer.hpp"

#include <optional>

#include "platform/bundle.hpp"

namespace vyzel {
namespace ios {

void ZQFaceSoundPlayer::play(const std::string& name, const std::string& type, bool audible) {
  const std::optional<platform::Bundle> main = platform::Bundle::Main();
  if (!main) return;
  const std::optional<std::string> folder = main->PathForResource(kSoundBundleName);
  if (!folder) return;
  const std::optional<platform::Bundle> sounds = platform::Bundle::WithPath(*folder);
  if (!sounds) return;
  const std::optional<std::string> file = sounds->PathForResource(name, type);
  if (!file) return;

  // All lookups return before this assignment, so a failed one leaves the current player
  // untouched.
  player_ = platform::CurrentSoundSystem().CreatePlayer(*file);
  if (player_ == nullptr) return;
  // Muting comes before play(), so no sound slips out at the start.
  if (!audible) player_->setVolume(0);
  player_->prepareToPlay();
  player_->play();
}

void ZQFaceSoundPlayer::stop() {
  if (player_ != nullptr) player_->stop();
  player_.reset();
}

}  // namespace ios
}  // namespace vyzel
