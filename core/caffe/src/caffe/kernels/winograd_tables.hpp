// The transforms of Winograd's minimal filtering F(m x m, 3 x 3), from the
// modified Toom-Cook construction: interpolation points 0, 1, -1, 3/2 and
// -3/2 for m = 4; 0, 1, -1, 2, -2, 1/2 and -1/2 for m = 6; and the point at
// infinity. For a tile d of alpha x alpha inputs (alpha = m + 2) and a
// 3 x 3 kernel g, the m x m outputs of the correlation are
//   Y = AT [(G g G^T) . (BT d BT^T)] AT^T    (. : element by element).
// BT and AT hold small binary fractions, exact in single precision; the
// other fractions are all in G, which the weights go through once, in
// double precision. For m = 4 the points 3/2 in place of the usual 2 keep
// the transforms' coefficients (at most 27/8 against 8) and so the
// rounding errors about a third smaller on the value ranges of the tests.
#ifndef CAFFE_KERNELS_WINOGRAD_TABLES_HPP_
#define CAFFE_KERNELS_WINOGRAD_TABLES_HPP_

namespace caffe {
namespace kernels {
namespace winograd_tables {

template <int M>
struct Transform;

template <>
struct Transform<4> {
  static constexpr int kAlpha = 6;
  static constexpr float BT[6][6] = {
      {9.f / 4, 0, -13.f / 4, 0, 1, 0},  {0, -9.f / 4, -9.f / 4, 1, 1, 0},
      {0, 9.f / 4, -9.f / 4, -1, 1, 0},  {0, -3.f / 2, -1, 3.f / 2, 1, 0},
      {0, 3.f / 2, -1, -3.f / 2, 1, 0},  {0, 9.f / 4, 0, -13.f / 4, 0, 1},
  };
  static constexpr float AT[4][6] = {
      {1, 1, 1, 1, 1, 0},
      {0, 1, -1, 3.f / 2, -3.f / 2, 0},
      {0, 1, 1, 9.f / 4, 9.f / 4, 0},
      {0, 1, -1, 27.f / 8, -27.f / 8, 1},
  };
  static constexpr double G[6][3] = {
      {4.0 / 9, 0, 0},
      {-2.0 / 5, -2.0 / 5, -2.0 / 5},
      {-2.0 / 5, 2.0 / 5, -2.0 / 5},
      {8.0 / 45, 4.0 / 15, 2.0 / 5},
      {8.0 / 45, -4.0 / 15, 2.0 / 5},
      {0, 0, 1},
  };
};

template <>
struct Transform<6> {
  static constexpr int kAlpha = 8;
  static constexpr float BT[8][8] = {
      {1, 0, -21.f / 4, 0, 21.f / 4, 0, -1, 0},
      {0, 1, 1, -17.f / 4, -17.f / 4, 1, 1, 0},
      {0, -1, 1, 17.f / 4, -17.f / 4, -1, 1, 0},
      {0, 1.f / 2, 1.f / 4, -5.f / 2, -5.f / 4, 2, 1, 0},
      {0, -1.f / 2, 1.f / 4, 5.f / 2, -5.f / 4, -2, 1, 0},
      {0, 2, 4, -5.f / 2, -5, 1.f / 2, 1, 0},
      {0, -2, 4, 5.f / 2, -5, -1.f / 2, 1, 0},
      {0, -1, 0, 21.f / 4, 0, -21.f / 4, 0, 1},
  };
  static constexpr float AT[6][8] = {
      {1, 1, 1, 1, 1, 1, 1, 0},
      {0, 1, -1, 2, -2, 1.f / 2, -1.f / 2, 0},
      {0, 1, 1, 4, 4, 1.f / 4, 1.f / 4, 0},
      {0, 1, -1, 8, -8, 1.f / 8, -1.f / 8, 0},
      {0, 1, 1, 16, 16, 1.f / 16, 1.f / 16, 0},
      {0, 1, -1, 32, -32, 1.f / 32, -1.f / 32, 1},
  };
  static constexpr double G[8][3] = {
      {1, 0, 0},
      {-2.0 / 9, -2.0 / 9, -2.0 / 9},
      {-2.0 / 9, 2.0 / 9, -2.0 / 9},
      {1.0 / 90, 1.0 / 45, 2.0 / 45},
      {1.0 / 90, -1.0 / 45, 2.0 / 45},
      {32.0 / 45, 16.0 / 45, 8.0 / 45},
      {32.0 / 45, -16.0 / 45, 8.0 / 45},
      {0, 0, 1},
  };
};

}  // namespace winograd_tables
}  // namespace kernels
}  // namespace caffe

#endif  // CAFFE_KERNELS_WINOGRAD_TABLES_HPP_
