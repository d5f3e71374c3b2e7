// Real mp3 files of a known length, made with the LAME encoder, for the
// sound tests: a mono sine tone with the encoder's delay and padding stated
// in its header frame, so a decoder recovers the exact sample count.
#ifndef VYZEL_TESTS_SUPPORT_MP3_WRITER_HPP_
#define VYZEL_TESTS_SUPPORT_MP3_WRITER_HPP_

#include <string>

namespace vyzel {
namespace test {

// Writes seconds of a 440 Hz tone at sample_rate to path; false on failure.
bool WriteMp3Tone(const std::string& path, double seconds, int sample_rate = 44100);

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_MP3_WRITER_HPP_
