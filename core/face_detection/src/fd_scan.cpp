/*
 * Takes a picture to grouped face hits. fdDetectFace builds the classifier and the pyramid,
 * fdDetectMultiScale walks the levels, and fdDetectOneScale scans one level and appends to the
 * shared hit array. The classifier is bound to one level's feature planes at a time, so a window
 * offset `pos` is valid only until that level's planes are released. Hits must be in level 0
 * pixels before grouping, since boxes from different levels are compared there.
 */
#include "fd_scan.hpp"

#include "fd_feature.hpp"
#include "fd_group.hpp"

namespace {

// Window cells of the edge test: the face box's top-left corner and the
// window centre, on orientations 0 and 4 after three smoothings.
constexpr int kEdgePlaneA = 4;
constexpr int kEdgePlaneB = 16;
constexpr int kEdgeCells[2][2] = {{6, 3}, {16, 8}};

inline int32_t ifdLayerOneValue(const FDLayerOne& e, int64_t pos) {
  return ifdShiftLeft(e.scores[e.pixel[pos]], e.shift);
}

// Continues the running sum from the first layer. Three pixel comparisons form a 3-bit index:
// first and third true, second false, gives 1 + 4 = 5, so scores[5] is added. On rejection
// *io_score keeps its old value.
int ifdLayerTwo(const HidModel* m, int64_t pos, int32_t* io_score) {
  int32_t score = *io_score;
  for (int32_t k = 0; k < m->layerTwoCount; ++k) {
    const FDLayerTwo& e = m->layerTwo[k];
    const int code = (e.pixels[0][pos] > e.pixels[1][pos]) | (e.pixels[2][pos] > e.pixels[3][pos]) << 1 |
                     (e.pixels[4][pos] > e.pixels[5][pos]) << 2;
    score += ifdShiftLeft(e.scores[code], e.shift);
    if (score < e.threshold) return 0;
  }
  *io_score = score;
  return 1;
}

// One cell is enough to pass. The two orientation values must sum to at least 12, as 11 still
// fails. Cells are stored as column, row.
bool ifdPassesEdgeTest(const FDFeatureImage* feat, int64_t pos) {
  const int64_t step = feat->planes[0]->step;
  const uint8_t* a = feat->planes[kEdgePlaneA]->data + pos;
  const uint8_t* b = feat->planes[kEdgePlaneB]->data + pos;
  for (const auto& cell : kEdgeCells) {
    const int64_t at = cell[1] * step + cell[0];
    if (a[at] + b[at] > FD_EDGE_THRESHOLD) return true;
  }
  return false;
}

int32_t ifdScanStep(int32_t scanMode) { return scanMode == 1 ? 2 : 1; }

int32_t ifdLevelsPerOctave(int32_t searchMode) {
  return searchMode == 0 ? 5 : searchMode == 1 ? 4 : 3;
}

}  // namespace

// *o_score is written only when the model passes.
int ifdLayerOne(const HidModel* i_model, int64_t i_pos, int32_t* o_score) {
  int32_t score = 0;
  for (int32_t k = 0; k < i_model->layerOneCount; ++k) {
    const FDLayerOne& e = i_model->layerOne[k];
    score += ifdLayerOneValue(e, i_pos);
    // The first two entries are added without a test.
    if (k >= 2 && score < e.threshold) return 0;
  }
  *o_score = score;
  return 1;
}

// i_scores runs parallel to i_indices, so it is read by candidate position, not by model index.
int ifdFullSearch(const FDClassifier* i_classifier, int64_t i_pos, int32_t i_count,
                  const int32_t* i_indices, const int32_t* i_scores, int32_t* o_best,
                  int32_t* o_score) {
  int32_t best = FD_BEST_SCORE_START;
  int32_t accepted = -1;
  int result = -1;
  for (int32_t c = 0; c < i_count; ++c) {
    const HidModel* m = i_classifier->models[i_indices[c]];
    // Ends the search once a model has accepted and a lower priority follows: after a 9 accepts,
    // an 8 is never tried. Candidates of equal or higher priority still compete on final score, so
    // the order of i_indices affects the result.
    if (accepted >= 0 && m->priority < i_classifier->models[accepted]->priority) return 1;
    int32_t score = 0;
    if (i_scores != nullptr) {
      score = i_scores[c];
    } else if (!ifdLayerOne(m, i_pos, &score)) {
      continue;
    }
    if (!ifdLayerTwo(m, i_pos, &score)) continue;
    const int32_t finalScore = score - m->bias;
    // Strictly greater, so the earlier candidate wins a tie. A negative final score can still be
    // accepted, because the start value is far below zero.
    if (finalScore > best) {
      best = finalScore;
      accepted = i_indices[c];
      *o_best = accepted;
      *o_score = finalScore;
      result = 1;
    }
  }
  return result;
}

int fdDetectOneScale(const FDImagePyramid* i_pyramid, int32_t i_level, FDClassifier* io_classifier,
                     const FDOption* i_option, FDArray* io_hits) {
  if (i_pyramid == nullptr || io_classifier == nullptr || i_option == nullptr || io_hits == nullptr)
    return FD_ERR_ARG;
  FD_REQUIRE(i_level >= 0 && i_level < i_pyramid->count, "i_level >= 0 && i_level < count");
  const FDImage* level = i_pyramid->levels[i_level];
  FDFeatureImage* feat = nullptr;
  int rc = fdFeatureImageCreate(&feat, level, FD_PAD_X, FD_PAD_Y);
  if (rc != FD_OK) return rc;
  rc = fdClassifierSetImages(io_classifier, feat);
  // Hits before this index came from earlier levels and are already scaled; the loop at the end
  // must not touch them.
  const int32_t first = FDArray_GetCount(io_hits);
  const int32_t hp = feat->planes[0]->height;
  const int32_t wp = feat->planes[0]->width;
  const int64_t step = feat->planes[0]->step;
  const int32_t s = ifdScanStep(i_option->scanMode);
  int32_t indices[FD_MAX_MODELS];
  int32_t scores[FD_MAX_MODELS];

  auto append = [&](int32_t f, int32_t r, int32_t model, int32_t score) {
    const HidModel* m = io_classifier->models[model];
    const FDHit hit = {f, r, FD_FACE_SIZE, FD_FACE_SIZE, m->view, m->angle, score};
    return FDArray_Append(io_hits, &hit);
  };

  if (hp >= FD_WINDOW_ROWS && wp >= FD_WINDOW_COLS) {
    for (int32_t r = 0; rc == FD_OK && r <= hp - FD_WINDOW_ROWS; ++r) {
      // Each centre f also stands for f - s and f + s, hence the stride of 3 * s. With s = 1 the
      // centres 1, 4, 7 cover columns 0 to 8.
      for (int32_t f = s; rc == FD_OK && f <= wp - FD_WINDOW_COLS; f += 3 * s) {
        const int64_t pos = r * step + f;
        if (!ifdPassesEdgeTest(feat, pos)) continue;
        int32_t count = 0;
        for (int32_t i = 0; i < io_classifier->count; ++i) {
          // A rejected model leaves count alone, so its slot is reused and both arrays stay packed
          // in classifier order.
          if (ifdLayerOne(io_classifier->models[i], pos, &scores[count])) indices[count++] = i;
        }
        if (count == 0) continue;
        int32_t best = 0, score = 0;
        if (ifdFullSearch(io_classifier, pos, count, indices, scores, &best, &score) == 1)
          rc = append(f, r, best, score);
        // The saved first-layer sums belong to the centre window, so null is passed to recompute
        // them here. Only models that survived at the centre are tried.
        if (rc == FD_OK && f - s >= 0 &&
            ifdFullSearch(io_classifier, pos - s, count, indices, nullptr, &best, &score) == 1)
          rc = append(f - s, r, best, score);
        if (rc == FD_OK && f + s <= wp - FD_WINDOW_COLS &&
            ifdFullSearch(io_classifier, pos + s, count, indices, nullptr, &best, &score) == 1)
          rc = append(f + s, r, best, score);
      }
    }
  }

  if (rc == FD_OK) {
    // Level-to-base ratio in 1/4096 units. A 640-wide base and a 320-wide level give 8192, so x 10
    // becomes 20 and the box side 40. A row covers two level pixels, hence the divisor 2048: y 10
    // becomes 40.
    const int64_t g = static_cast<int64_t>(i_pyramid->levels[0]->width) * 4096 / level->width;
    for (int32_t k = first; k < FDArray_GetCount(io_hits); ++k) {
      FDHit* h = static_cast<FDHit*>(FDArray_GetAt(io_hits, k));
      h->x = static_cast<int32_t>(h->x * g / 4096);
      h->y = static_cast<int32_t>(h->y * g / 2048);
      h->width = h->height = static_cast<int32_t>(g * FD_FACE_SIZE / 4096);
    }
  }
  // Cleared before the planes are released, so the classifier keeps no pointer to them.
  io_classifier->features = nullptr;
  fdFeatureImageRelease(&feat);
  return rc;
}

int fdDetectMultiScale(const FDImagePyramid* i_pyramid, FDClassifier* io_classifier,
                       const FDOption* i_option, FDArray* io_hits) {
  if (i_pyramid == nullptr) return FD_ERR_ARG;
  int rc = FD_OK;
  for (int32_t j = 0; j < i_pyramid->count && rc == FD_OK; ++j)
    rc = fdDetectOneScale(i_pyramid, j, io_classifier, i_option, io_hits);
  return rc;
}

// Hits already in io_hits are not removed, so they take part in the grouping too.
int fdDetectFace(FDImage* i_img, const FDOption* i_option, FDArray* io_hits,
                 const FDModelTable* i_models) {
  if (i_img == nullptr || i_option == nullptr || io_hits == nullptr) return FD_ERR_ARG;
  FDClassifier* cls = nullptr;
  int rc = fdClassifierCreateFromTable(&cls, i_models ? i_models : fdStockModelTable(),
                                       i_option->viewMask, i_option->level);
  if (rc != FD_OK) return rc;
  FDImagePyramid* pyr = nullptr;
  rc = fdImagePyramidCreate(&pyr, i_img, ifdLevelsPerOctave(i_option->searchMode),
                            fdSize(FD_FACE_SIZE, FD_FACE_SIZE));
  if (rc == FD_OK) rc = fdDetectMultiScale(pyr, cls, i_option, io_hits);
  if (rc == FD_OK) rc = fdGroupDetection(io_hits);
  fdImagePyramidRelease(&pyr);
  fdClassifierRelease(&cls);
  return rc;
}
