// Sound players as the capture flows use them: a player is made for one
// file, prepared, played at a volume and asked whether it is still playing.
//
// This machine has no audio output, so the players here play silently: a
// player reports "playing" from play() until the file's real duration has
// passed on the platform clock (clock.hpp), so a flow that waits for the
// end of a prompt waits exactly as long as on a device, and tests script it
// by moving a manual clock. The duration is read by decoding the file with
// mpg123. A missing or undecodable file gets no player.
//
// Code asks CurrentSoundSystem() for players; tests install their own
// system (one that records what was played, say) with ScopedSoundSystem.
#ifndef VYZEL_PLATFORM_SOUND_HPP_
#define VYZEL_PLATFORM_SOUND_HPP_

#include <memory>
#include <optional>
#include <string>

namespace vyzel {
namespace platform {

// The playing time of an mp3 (MPEG audio) file in seconds, from a full scan
// of its frames (encoder delay and padding removed when the file states
// them); no value for a missing file or one with no audio frames.
std::optional<double> Mp3Duration(const std::string& path);

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Seconds.
  virtual double duration() const = 0;
  // 0 (silent) to 1; values outside are clamped.
  virtual void setVolume(float volume) = 0;
  virtual float volume() const = 0;
  virtual bool prepareToPlay() = 0;
  // Starts, or resumes after stop(); a player that has played to the end
  // starts again from the beginning.
  virtual bool play() = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
};

class SoundSystem {
 public:
  virtual ~SoundSystem() = default;
  // A player for the sound file at path, or null.
  virtual std::unique_ptr<SoundPlayer> CreatePlayer(const std::string& path) = 0;
};

// The silent players described above.
class ClockedSoundSystem final : public SoundSystem {
 public:
  std::unique_ptr<SoundPlayer> CreatePlayer(const std::string& path) override;
};

SoundSystem& CurrentSoundSystem();

class ScopedSoundSystem {
 public:
  explicit ScopedSoundSystem(SoundSystem& system);
  ~ScopedSoundSystem();
  ScopedSoundSystem(const ScopedSoundSystem&) = delete;
  ScopedSoundSystem& operator=(const ScopedSoundSystem&) = delete;

 private:
  SoundSystem* previous_;
};

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_SOUND_HPP_
