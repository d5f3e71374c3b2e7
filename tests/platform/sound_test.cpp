/*
 * Checks mp3 duration reading and sound player behaviour against tone files generated on the spot.
 * Time comes from a manually advanced clock, so playback is stepped through rather than waited
 * for. The fixture gives each test its own clock and temporary folder, and the last test swaps in
 * a recording sound system for one scope.
 */
#include "platform/sound.hpp"

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "support/mp3_writer.hpp"
#include "support/temp_folder.hpp"

namespace vyzel {
namespace platform {
namespace {

class SoundTest : public testing::Test {
 protected:
  SoundTest() : scoped_(clock_) {}
  // Declared before scoped_, so it is constructed first and destroyed last.
  ManualClock clock_{1000.0};
  ScopedClock scoped_;
  test::TempFolder tmp_;
};

TEST_F(SoundTest, DurationIsReadByDecodingTheFile) {
  const struct {
    double seconds;
    int rate;
  } cases[] = {{1.5, 44100}, {0.25, 32000}, {3.0, 48000}};
  for (const auto& c : cases) {
    // The cases share one path, so a duration remembered by path would fail from the second case
    // on.
    const std::string path = tmp_.At("tone.mp3");
    ASSERT_TRUE(test::WriteMp3Tone(path, c.seconds, c.rate));
    const std::optional<double> d = Mp3Duration(path);
    ASSERT_TRUE(d.has_value()) << c.seconds;
    // One mp3 frame (1152 samples) is the most a decoder may be off.
    EXPECT_NEAR(*d, c.seconds, 1152.0 / c.rate) << c.seconds;
  }
}

TEST_F(SoundTest, MissingOrNonSoundFilesGetNoPlayer) {
  EXPECT_FALSE(Mp3Duration(tmp_.At("none.mp3")).has_value());
  EXPECT_EQ(CurrentSoundSystem().CreatePlayer(tmp_.At("none.mp3")), nullptr);
  // The file exists but holds no 0xFF byte, so no mp3 frame sync can be found in it.
  tmp_.Write("text.mp3", std::string(4000, 'x'));
  EXPECT_EQ(CurrentSoundSystem().CreatePlayer(tmp_.At("text.mp3")), nullptr);
  tmp_.Write("empty.mp3", "");
  EXPECT_EQ(CurrentSoundSystem().CreatePlayer(tmp_.At("empty.mp3")), nullptr);
}

TEST_F(SoundTest, PlayerIsPlayingForTheFilesDurationOnTheClock) {
  const std::string path = tmp_.At("ding.mp3");
  ASSERT_TRUE(test::WriteMp3Tone(path, 2.0));
  std::unique_ptr<SoundPlayer> player = CurrentSoundSystem().CreatePlayer(path);
  ASSERT_NE(player, nullptr);
  // The checks below step by the reported duration, because it may differ from 2.0 by more than
  // their 0.01 margins.
  const double d = player->duration();
  EXPECT_NEAR(d, 2.0, 0.03);
  EXPECT_FALSE(player->isPlaying());
  player->setVolume(0);  // silent players still take their time
  EXPECT_EQ(player->volume(), 0.0f);
  // Out-of-range volumes are clamped: 7 reads back as 1.
  player->setVolume(7);
  EXPECT_EQ(player->volume(), 1.0f);
  EXPECT_TRUE(player->prepareToPlay());
  EXPECT_TRUE(player->play());
  EXPECT_TRUE(player->isPlaying());
  clock_.Advance(d - 0.01);
  EXPECT_TRUE(player->isPlaying());
  clock_.Advance(0.02);
  EXPECT_FALSE(player->isPlaying());

  // Played to the end, it starts over; stopped, it resumes where it was.
  EXPECT_TRUE(player->play());
  clock_.Advance(0.5);
  player->stop();
  EXPECT_FALSE(player->isPlaying());
  // Time spent stopped must not count. With 0.5 s played, d - 0.51 more leaves 0.01 s, and the
  // last 0.02 s step crosses the end.
  clock_.Advance(100);
  player->play();
  clock_.Advance(d - 0.5 - 0.01);
  EXPECT_TRUE(player->isPlaying());
  clock_.Advance(0.02);
  EXPECT_FALSE(player->isPlaying());
}

class RecordingSystem final : public SoundSystem {
 public:
  std::unique_ptr<SoundPlayer> CreatePlayer(const std::string& path) override {
    asked.push_back(path);
    return nullptr;
  }
  std::vector<std::string> asked;
};

TEST_F(SoundTest, TestsInstallTheirOwnSystem) {
  // Outlives the inner scope, so its record can be read after the previous system is back.
  RecordingSystem recording;
  {
    ScopedSoundSystem scoped(recording);
    EXPECT_EQ(CurrentSoundSystem().CreatePlayer("/x/ding.mp3"), nullptr);
  }
  EXPECT_EQ(recording.asked, std::vector<std::string>{"/x/ding.mp3"});
  EXPECT_NE(&CurrentSoundSystem(), &recording);
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
