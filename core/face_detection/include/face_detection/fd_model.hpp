// The view models of the cascade detector and the classifier built from
// them for one detection call.
//
// A view model is stored as two packed weak-classifier tables (little-endian,
// no gaps):
//   LayerOne entry, 66 bytes: plane (0 or 1), x, y, 59 int8 scores indexed by
//     the pattern bin, shift, reserved byte, int16 threshold;
//   LayerTwo entry, 30 bytes: six points (relative plane, x, y; the feature
//     plane is relative + 2), 8 int8 scores indexed by a 3-bit comparison
//     code, shift, reserved byte, int16 threshold.
// x counts plane columns (0..31) and y plane rows (0..15) of the 32 x 16
// detection window.
//
// The classifier holds the models of the requested views, their second
// layer cut to the requested level, left-right mirror images for the other
// half profile, the other profile and the opposite frontal angle, sorted by
// priority; fdClassifierSetImages binds every weak classifier to the pixel
// it reads in one level's feature planes.
#ifndef VYZEL_FACE_DETECTION_FD_MODEL_HPP_
#define VYZEL_FACE_DETECTION_FD_MODEL_HPP_

#include <cstddef>
#include <cstdint>

#include "fd_feature.hpp"

constexpr int FD_LAYER_ONE_BYTES = 66;
constexpr int FD_LAYER_TWO_BYTES = 30;
constexpr int FD_WINDOW_COLS = 32;
constexpr int FD_WINDOW_ROWS = 16;
// A classifier holds at most this many models, mirrors included, so a
// model table holds at most half of it.
constexpr int FD_MAX_MODELS = 100;
constexpr int FD_MAX_TABLE_MODELS = FD_MAX_MODELS / 2;
// Bounds a model file may not exceed per model.
constexpr int FD_MAX_LAYER_ONE = 4096;
constexpr int FD_MAX_LAYER_TWO = 65536;
constexpr int FD_MAX_SHIFT = 7;

// A view model as stored.
struct FDViewModelData {
  int32_t view;  // 1 frontal, 2 and 4 half profiles, 8 and 16 profiles
  int32_t angle;
  int32_t priority;  // larger first
  int32_t layerOneCount;
  int32_t layerTwoCount;
  int32_t bias;
  const uint8_t* layerOne;  // layerOneCount x 66 bytes
  const uint8_t* layerTwo;  // layerTwoCount x 30 bytes
};

// A set of view models for the classifier: the compiled-in stock set, or
// one read from a model file (which then owns its bytes).
struct FDModelTable {
  int32_t count;
  int32_t trained;  // 0 for the placeholder stock tables
  FDViewModelData models[FD_MAX_TABLE_MODELS];
  uint8_t* bytes;  // owned storage of a table read from a file, else null
};

// The eight stock models in table order (writes 8 to *o_count).
const FDViewModelData* fdGetStockModels(int32_t* o_count);
const FDModelTable* fdStockModelTable();

// Where and why a model file was refused.
struct FDModelFault {
  size_t offset;
  const char* what;
};

// Reads a model file image of i_size bytes:
//   char[4] "VZCD", uint32 version 1, int32 model count (1..50), then per
//   model int32 view, angle, priority, LayerOne count (2..4096), LayerTwo
//   count (0..65536), bias, the LayerOne entries and the LayerTwo entries.
// The bytes must end with the last entry. Every plane, point and shift is
// checked. FD_ERR_MODEL (with the fault, if asked) for a refused file.
int fdModelTableParse(const uint8_t* i_data, size_t i_size, FDModelTable** o_table,
                      FDModelFault* o_fault);
int fdModelTableLoad(const char* i_path, FDModelTable** o_table, FDModelFault* o_fault);
void fdModelTableRelease(FDModelTable** io_table);

struct FDLayerOne {
  const uint8_t* feature;  // plane, x, y
  const int8_t* scores;    // 59
  int32_t shift;
  int32_t threshold;
  const uint8_t* pixel;  // bound: the window's top-left offset is added
};

struct FDLayerTwo {
  const uint8_t* points;  // six (relative plane, x, y)
  const int8_t* scores;   // 8
  int32_t shift;
  int32_t threshold;
  const uint8_t* pixels[6];
};

struct HidModel {
  int32_t view;
  int32_t angle;
  int32_t priority;
  int32_t layerOneCount;
  int32_t layerTwoCount;
  FDLayerOne* layerOne;
  FDLayerTwo* layerTwo;
  int32_t bias;
  uint8_t* mirrorBuffer;  // the mirrored feature bytes; null for an unmirrored model
};

struct FDClassifier {
  int32_t count;
  HidModel* models[FD_MAX_MODELS];
  const FDFeatureImage* features;
};

// One model record with room for its entries, zero-filled, in one block.
int ifdHidModelAlloc(HidModel** o_model, int32_t i_layerOneCount, int32_t i_layerTwoCount);
void ifdHidModelRelease(HidModel** io_model);
int ifdHidModelComparePriority(const void* a, const void* b);

int fdClassifierCreate(FDClassifier** o_classifier, int32_t i_viewMask, int32_t i_level);
int fdClassifierCreateFromTable(FDClassifier** o_classifier, const FDModelTable* i_table,
                                int32_t i_viewMask, int32_t i_level);
// Binds to planes of at least the window's size; smaller planes leave the
// classifier unbound (nothing can be scanned on them).
int fdClassifierSetImages(FDClassifier* io_classifier, const FDFeatureImage* i_features);
void fdClassifierRelease(FDClassifier** io_classifier);
// A deep copy: the clone owns its model records and mirror buffers, so
// either may be released first.
int fdClassifierClone(const FDClassifier* i_src, FDClassifier** o_clone);

#endif  // VYZEL_FACE_DETECTION_FD_MODEL_HPP_
