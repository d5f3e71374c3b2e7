/*
 * Makes a sine tone in memory, encodes it with LAME and writes the finished bytes to a file in one
 * go. The order matters: settings come before lame_init_params, the flush follows the last
 * samples, and the header frame is fetched after the flush but before lame_close. Each failure
 * after lame_init closes the encoder before returning false.
 */
#include "support/mp3_writer.hpp"

#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

namespace vyzel {
namespace test {

bool WriteMp3Tone(const std::string& path, double seconds, int sample_rate) {
  lame_global_flags* gf = lame_init();
  if (gf == nullptr) return false;
  lame_set_in_samplerate(gf, sample_rate);
  lame_set_out_samplerate(gf, sample_rate);
  lame_set_num_channels(gf, 1);
  lame_set_mode(gf, MONO);
  lame_set_quality(gf, 7);
  // Reserves a frame at the start of the stream, which is overwritten below.
  lame_set_bWriteVbrTag(gf, 1);
  if (lame_init_params(gf) < 0) {
    lame_close(gf);
    return false;
  }
  // Rounds to whole samples: 0.5 s at 44100 Hz gives 22050.
  const size_t n = static_cast<size_t>(std::lround(seconds * sample_rate));
  std::vector<short> pcm(n);
  for (size_t i = 0; i < n; ++i) {
    pcm[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440.0 * i / sample_rate));
  }
  // Leaves room for the encoded samples and the flush: 44100 samples give 55125 + 7200 + 16384 =
  // 78709 bytes.
  std::vector<unsigned char> out(n * 5 / 4 + 7200 + 16384);
  // In mono the second channel is not used, so the same samples are passed twice.
  int used = lame_encode_buffer(gf, pcm.data(), pcm.data(), static_cast<int>(n), out.data(),
                                static_cast<int>(out.size()));
  if (used < 0) {
    lame_close(gf);
    return false;
  }
  // The encoder holds back samples until the flush, which appends right after the bytes already
  // used.
  const int tail = lame_encode_flush(gf, out.data() + used, static_cast<int>(out.size()) - used);
  if (tail < 0) {
    lame_close(gf);
    return false;
  }
  out.resize(static_cast<size_t>(used + tail));
  // The header frame, written empty at the start, now gets the real counts.
  std::vector<unsigned char> tag(4096);
  const size_t tag_size = lame_get_lametag_frame(gf, tag.data(), tag.size());
  lame_close(gf);
  // Replaces the reserved frame in place, so the length of the stream does not change.
  if (tag_size > 0 && tag_size <= out.size()) std::copy(tag.begin(), tag.begin() + tag_size, out.begin());
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

}  // namespace test
}  // namespace vyzel
