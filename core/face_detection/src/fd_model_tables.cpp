// The eight stock view models of the cascade detector.
//
// PLACEHOLDER WEAK-CLASSIFIER TABLES. The model metadata below (views,
// angles, priorities, entry counts, biases) are the real ones, and so are
// the few entries known from training (model 1: LayerOne entries 0 and 2,
// LayerTwo entry 0). Every other entry is a filler that keeps the stock
// bounds (LayerOne points at x 8..24, y 4..12 on planes 0 and 1; LayerTwo
// points at x 3..28, y 2..14 on relative planes 0..27) with zero scores and
// the largest threshold, so a placeholder model rejects every window and
// the stock detector finds no face. fdStockModelTable()->trained is 0.
//
// Supply trained models either by replacing the generated tables here with
// the trained bytes (same sizes and layout, see fd_model.hpp) and setting
// kTrained, or without rebuilding, from a model file read by
// fdModelTableLoad and passed to FaceDetectWithModels.
#include <array>
#include <cstdint>

#include "fd_model.hpp"

namespace {

constexpr bool kTrained = false;
constexpr int kStockModels = 8;
constexpr int kLayerOne = 48;
constexpr int kLayerTwo[kStockModels] = {283, 380, 280, 350, 275, 365, 419, 386};
constexpr uint8_t kRejectLow = 0xff, kRejectHigh = 0x7f;  // int16 32767

template <size_t N>
constexpr std::array<uint8_t, N * FD_LAYER_ONE_BYTES> ifdPlaceholderLayerOne(int model) {
  std::array<uint8_t, N * FD_LAYER_ONE_BYTES> t{};
  for (size_t k = 0; k < N; ++k) {
    uint8_t* e = &t[k * FD_LAYER_ONE_BYTES];
    e[0] = static_cast<uint8_t>(k % 2);
    e[1] = static_cast<uint8_t>(8 + (k * 7) % 17);
    e[2] = static_cast<uint8_t>(4 + (k * 5) % 9);
    e[64] = kRejectLow;
    e[65] = kRejectHigh;
  }
  if (model == 1) {  // the known rows
    t[0] = 0, t[1] = 12, t[2] = 6, t[62] = 4;
    uint8_t* e2 = &t[2 * FD_LAYER_ONE_BYTES];
    e2[0] = 0, e2[1] = 18, e2[2] = 6, e2[62] = 3, e2[64] = 80, e2[65] = 0;
  }
  return t;
}

template <size_t N>
constexpr std::array<uint8_t, N * FD_LAYER_TWO_BYTES> ifdPlaceholderLayerTwo(int model) {
  std::array<uint8_t, N * FD_LAYER_TWO_BYTES> t{};
  for (size_t k = 0; k < N; ++k) {
    uint8_t* e = &t[k * FD_LAYER_TWO_BYTES];
    for (size_t p = 0; p < 6; ++p) {
      e[3 * p] = static_cast<uint8_t>((k + 5 * p) % 28);
      e[3 * p + 1] = static_cast<uint8_t>(3 + (3 * k + 7 * p) % 26);
      e[3 * p + 2] = static_cast<uint8_t>(2 + (k + 3 * p) % 13);
    }
    e[28] = kRejectLow;
    e[29] = kRejectHigh;
  }
  if (model == 1) {
    constexpr uint8_t row0[30] = {13, 17, 5, 14, 15, 3, 8, 7, 3, 23, 7, 3, 12, 14, 8, 4, 9, 9,
                                  0,  4,  4, 6,  3,  6, 6, 8, 4, 0,  0x2c, 0x0a};  // 2604
    for (size_t i = 0; i < 30; ++i) t[i] = row0[i];
  }
  return t;
}

#define FD_STOCK_TABLES(m)                                                               \
  constexpr auto g_model##m##LayerOne = ifdPlaceholderLayerOne<kLayerOne>(m);             \
  constexpr auto g_model##m##LayerTwo = ifdPlaceholderLayerTwo<kLayerTwo[m]>(m);
FD_STOCK_TABLES(0)
FD_STOCK_TABLES(1)
FD_STOCK_TABLES(2)
FD_STOCK_TABLES(3)
FD_STOCK_TABLES(4)
FD_STOCK_TABLES(5)
FD_STOCK_TABLES(6)
FD_STOCK_TABLES(7)
#undef FD_STOCK_TABLES

#define FD_STOCK_MODEL(m, view, angle, priority, bias) \
  FDViewModelData{view, angle, priority, kLayerOne, kLayerTwo[m], bias, g_model##m##LayerOne.data(), g_model##m##LayerTwo.data()}

constexpr FDModelTable kStockTable = {
    kStockModels,
    kTrained ? 1 : 0,
    {FD_STOCK_MODEL(0, 1, -30, 8, 9992), FD_STOCK_MODEL(1, 1, 0, 9, 11072),
     FD_STOCK_MODEL(2, 2, -30, 6, 8896), FD_STOCK_MODEL(3, 2, 0, 7, 11208),
     FD_STOCK_MODEL(4, 2, 30, 6, 8736), FD_STOCK_MODEL(5, 8, -30, 4, 8592),
     FD_STOCK_MODEL(6, 8, 0, 5, 9552), FD_STOCK_MODEL(7, 8, 30, 4, 9240)},
    nullptr};
#undef FD_STOCK_MODEL

}  // namespace

const FDViewModelData* fdGetStockModels(int32_t* o_count) {
  if (o_count != nullptr) *o_count = kStockTable.count;
  return kStockTable.models;
}

const FDModelTable* fdStockModelTable() { return &kStockTable; }
