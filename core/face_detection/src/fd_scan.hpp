// The window scan: every pyramid level's feature planes are searched with a
// 32 x 16 cell window (32 x 32 level pixels) whose face box is the central
// 20 x 20 pixels; an edge test, the first layer of every model and the
// second layer of the surviving ones decide, and the hits are grouped.
#ifndef VYZEL_FACE_DETECTION_FD_SCAN_HPP_
#define VYZEL_FACE_DETECTION_FD_SCAN_HPP_

#include <cstdint>

#include "fd_detect.hpp"
#include "fd_image.hpp"
#include "fd_model.hpp"

constexpr int32_t FD_PAD_X = 6;
constexpr int32_t FD_PAD_Y = 3;
constexpr int32_t FD_FACE_SIZE = 20;
constexpr int32_t FD_EDGE_THRESHOLD = 11;
constexpr int32_t FD_BEST_SCORE_START = -900000;

// Detects with the models of i_models (the stock table when null); the hit
// array receives the grouped faces in pixels of i_img.
int fdDetectFace(FDImage* i_img, const FDOption* i_option, FDArray* io_hits,
                 const FDModelTable* i_models);
// Appends the hits of one level, already scaled to level 0.
int fdDetectOneScale(const FDImagePyramid* i_pyramid, int32_t i_level, FDClassifier* io_classifier,
                     const FDOption* i_option, FDArray* io_hits);
// Runs fdDetectOneScale over every level, without grouping.
int fdDetectMultiScale(const FDImagePyramid* i_pyramid, FDClassifier* io_classifier,
                       const FDOption* i_option, FDArray* io_hits);
// 1 when a candidate model accepts the window at i_pos (its index and
// final score in the outputs), else -1. i_scores may be null: the first
// layer is then evaluated here.
int ifdFullSearch(const FDClassifier* i_classifier, int64_t i_pos, int32_t i_count,
                  const int32_t* i_indices, const int32_t* i_scores, int32_t* o_best,
                  int32_t* o_score);
// The first layer of one model at a window: 1 and the score when it keeps
// every entry, else 0.
int ifdLayerOne(const HidModel* i_model, int64_t i_pos, int32_t* o_score);

#endif  // VYZEL_FACE_DETECTION_FD_SCAN_HPP_
