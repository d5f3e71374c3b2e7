// The engine-wide Winograd switch for the tests that run a convolution
// both ways, and whether a layer takes Winograd's form.
#ifndef VYZEL_TESTS_CAFFE_WINOGRAD_SWITCH_HPP_
#define VYZEL_TESTS_CAFFE_WINOGRAD_SWITCH_HPP_

#include "caffe/common.hpp"
#include "caffe/util/winograd.hpp"

namespace vyzel {
namespace test {

// Sets the switch for the life of the object, then restores it.
class WinogradSwitch {
 public:
  explicit WinogradSwitch(bool on) : saved_(caffe::Caffe::winograd()) {
    caffe::Caffe::set_winograd(on);
  }
  ~WinogradSwitch() { caffe::Caffe::set_winograd(saved_); }
  WinogradSwitch(const WinogradSwitch&) = delete;
  WinogradSwitch& operator=(const WinogradSwitch&) = delete;

 private:
  bool saved_;
};

// Whether a two-axis convolution of this geometry runs by Winograd's form
// with the switch on.
inline bool TakesWinograd(int channels, int height, int width, int num_output, int kh, int kw,
                          int sh, int sw, int ph, int pw, int dilation, int group) {
  if (kh != 3 || kw != 3 || sh != 1 || sw != 1 || dilation != 1 || group != 1) return false;
  const caffe::winograd::Geometry g{channels, height, width, num_output, ph, pw,
                                    height + 2 * ph - 2, width + 2 * pw - 2};
  return g.out_h >= 1 && g.out_w >= 1 && caffe::winograd::ChooseTile(g) != 0;
}

// Winograd's F(4 x 4) on the cross-checks' values (inputs, weights and
// bias uniform in [-1, 1]), as |ours - theirs| / max(1, |theirs|): its
// transforms round sums of up to 36 terms scaled by up to 27/8 on either
// side, about ten times the direct product's worst error there.
constexpr double kWinogradCrossCheckTolerance = 1e-4;

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_CAFFE_WINOGRAD_SWITCH_HPP_
