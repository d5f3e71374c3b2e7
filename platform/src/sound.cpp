/*
 * Models sound playback by time alone: a player gets its length from an MP3 file and works out
 * from the current clock whether it would still be sounding, with no audio output here.
 * CreatePlayer measures the file through Mp3Duration and returns null when that fails.
 * CurrentSoundSystem gives the system installed by a ScopedSoundSystem or else the clocked
 * default, and since each scope restores the pointer it replaced, scopes have to nest.
 */
#include "platform/sound.hpp"

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/clock.hpp"

namespace vyzel {
namespace platform {
namespace {

struct Mpg123Handle {
  // The library is initialised once per process, before the first handle is made. If no handle can
  // be made, h stays null, which the user of this type has to check.
  Mpg123Handle() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int error = MPG123_OK;
    h = mpg123_new(nullptr, &error);
    if (h) mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  }
  ~Mpg123Handle() {
    if (h) {
      mpg123_close(h);
      mpg123_delete(h);
    }
  }
  Mpg123Handle(const Mpg123Handle&) = delete;
  Mpg123Handle& operator=(const Mpg123Handle&) = delete;
  mpg123_handle* h = nullptr;
};

// While playing, the place in the sound is position_ + (now - started_); while stopped it is
// position_ alone. Nothing clears playing_ when the end is reached, so isPlaying compares the time
// as well. A 10 s sound played at clock 100 and stopped at 104 keeps position 4; played again at
// 200, it ends at 206.
class ClockedPlayer final : public SoundPlayer {
 public:
  explicit ClockedPlayer(double duration) : duration_(duration) {}

  double duration() const override { return duration_; }
  void setVolume(float v) override { volume_ = std::clamp(v, 0.0f, 1.0f); }
  float volume() const override { return volume_; }
  bool prepareToPlay() override { return true; }
  bool play() override {
    const double now = CurrentClock().Now();
    if (isPlaying()) return true;
    // Played to its end (still flagged as playing, or stopped there): from
    // the top again; stopped halfway: on from there.
    if (playing_ || position_ >= duration_) position_ = 0;
    started_ = now;
    playing_ = true;
    return true;
  }
  void stop() override {
    if (!playing_) return;
    // The cap matters when stop comes after the end: position_ becomes exactly the duration, and
    // the next play starts from the top.
    position_ = std::min(duration_, position_ + (CurrentClock().Now() - started_));
    playing_ = false;
  }
  bool isPlaying() const override {
    return playing_ && position_ + (CurrentClock().Now() - started_) < duration_;
  }

 private:
  double duration_;
  float volume_ = 1.0f;
  bool playing_ = false;
  double started_ = 0;   // clock time of the last play()
  double position_ = 0;  // seconds played before it
};

ClockedSoundSystem g_clocked;
std::atomic<SoundSystem*> g_system{nullptr};

}  // namespace

std::optional<double> Mp3Duration(const std::string& path) {
  Mpg123Handle m;
  if (m.h == nullptr || mpg123_open(m.h, path.c_str()) != MPG123_OK) return std::nullopt;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(m.h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0) {
    return std::nullopt;
  }
  // The scan goes through the whole file, so that the length is counted rather than estimated from
  // the first frames.
  if (mpg123_scan(m.h) != MPG123_OK) return std::nullopt;
  const off_t samples = mpg123_length(m.h);
  if (samples <= 0) return std::nullopt;
  // The length counts samples per channel, so channels plays no part: 441000 samples at 44100 Hz
  // give 10 s.
  return static_cast<double>(samples) / static_cast<double>(rate);
}

std::unique_ptr<SoundPlayer> ClockedSoundSystem::CreatePlayer(const std::string& path) {
  std::optional<double> duration = Mp3Duration(path);
  if (!duration) return nullptr;
  return std::make_unique<ClockedPlayer>(*duration);
}

SoundSystem& CurrentSoundSystem() {
  SoundSystem* s = g_system.load();
  return s ? *s : g_clocked;
}

ScopedSoundSystem::ScopedSoundSystem(SoundSystem& system) : previous_(g_system.exchange(&system)) {}
ScopedSoundSystem::~ScopedSoundSystem() { g_system.store(previous_); }

}  // namespace platform
}  // namespace vyzel
