/*
 * Turns packed cascade tables into classifiers and reads such tables from files. Bytes become an
 * FDModelTable in fdModelTableParse, and the table becomes an FDClassifier of HidModel records
 * whose entries point back into the table's bytes. A table must therefore outlive the classifiers
 * and clones made from it. Mirrored models own a buffer for the parts that a mirror changes.
 * fdClassifierSetImages then binds the entries to feature planes; until that call their pixel
 * addresses are null.
 */
#include "fd_model.hpp"

#include <cstdio>
#include <cstring>

namespace {

// Byte offsets inside the packed entries.
constexpr int kOneScores = 3;
constexpr int kOneShift = 3 + FD_PATTERN_BINS;  // 62
// Steps over the byte after the shift, which ifdSetLayerOne does not read.
constexpr int kOneThreshold = kOneShift + 2;    // 64
// Six points of three bytes each: plane, column, row.
constexpr int kTwoPointBytes = 18;
constexpr int kTwoScores = kTwoPointBytes;
constexpr int kTwoShift = kTwoScores + 8;     // 26
constexpr int kTwoThreshold = kTwoShift + 2;  // 28
// Three planes for each of eight orientations; a mirror leaves plane numbers from here up
// unchanged.
constexpr int kOrientationPlanes = 24;
// LayerTwo numbers its planes from the third feature plane, so it has two fewer to choose from.
constexpr int kRelativePlanes = FD_FEATURE_PLANES - 2;

// A left-right mirror turns orientation o into (8 - o) mod 8.
constexpr int kMirrorOrientation[8] = {0, 7, 6, 5, 4, 3, 2, 1};

// Joins little-endian bytes one by one, so alignment and host byte order do not matter. The cast
// to int16_t restores the sign: bytes FE FF read as 65534 and become -2.
int32_t ifdReadInt16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
// Bytes are widened to uint32_t first, because shifting the top byte as an int could run into the
// sign bit.
int32_t ifdReadInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Keeps pointers into the packed entry and copies just the shift and threshold, so the bytes must
// outlive e.
void ifdSetLayerOne(FDLayerOne* e, const uint8_t* feature, const uint8_t* rest) {
  e->feature = feature;
  e->scores = reinterpret_cast<const int8_t*>(rest + kOneScores);
  e->shift = rest[kOneShift];
  e->threshold = ifdReadInt16(rest + kOneThreshold);
  e->pixel = nullptr;
}

// The offsets into rest count from the start of a whole packed entry, its points included.
void ifdSetLayerTwo(FDLayerTwo* e, const uint8_t* points, const uint8_t* rest) {
  e->points = points;
  e->scores = reinterpret_cast<const int8_t*>(rest + kTwoScores);
  e->shift = rest[kTwoShift];
  e->threshold = ifdReadInt16(rest + kTwoThreshold);
  for (const uint8_t*& px : e->pixels) px = nullptr;
}

int ifdModelFromData(const FDViewModelData& data, int32_t level, HidModel** o_model) {
  // The level is the number of tenths of LayerTwo to keep, taken from the front: level 3 of 25
  // entries keeps 75 / 10 = 7, and level 10 keeps them all. LayerOne is used in full at any level.
  const int32_t two = static_cast<int32_t>(static_cast<int64_t>(level) * data.layerTwoCount / 10);
  HidModel* m = nullptr;
  const int rc = ifdHidModelAlloc(&m, data.layerOneCount, two);
  if (rc != FD_OK) return rc;
  m->view = data.view;
  m->angle = data.angle;
  m->priority = data.priority;
  m->bias = data.bias;
  for (int32_t k = 0; k < m->layerOneCount; ++k) {
    const uint8_t* entry = data.layerOne + static_cast<size_t>(k) * FD_LAYER_ONE_BYTES;
    ifdSetLayerOne(&m->layerOne[k], entry, entry);
  }
  for (int32_t k = 0; k < m->layerTwoCount; ++k) {
    const uint8_t* entry = data.layerTwo + static_cast<size_t>(k) * FD_LAYER_TWO_BYTES;
    ifdSetLayerTwo(&m->layerTwo[k], entry, entry);
  }
  *o_model = m;
  return FD_OK;
}

// The mirror keeps scores, shifts and thresholds; it owns mirrored copies of
// the LayerOne records (x and the bin order change) and of the LayerTwo
// points, and shares the LayerTwo scores with its source.
int ifdMirrorModel(const HidModel* src, HidModel** o_mirror) {
  HidModel* m = nullptr;
  int rc = ifdHidModelAlloc(&m, src->layerOneCount, src->layerTwoCount);
  if (rc != FD_OK) return rc;
  // LayerOne records come first, then the LayerTwo points. fdClassifierClone computes the same
  // size to copy the buffer whole.
  const size_t bytes = static_cast<size_t>(src->layerOneCount) * FD_LAYER_ONE_BYTES +
                       static_cast<size_t>(src->layerTwoCount) * kTwoPointBytes;
  rc = fdMallocT(&m->mirrorBuffer, bytes);
  if (rc != FD_OK) {
    ifdHidModelRelease(&m);
    return rc;
  }
  // Views 2 and 8 turn into 4 and 16; other views keep their number and differ from the source by
  // the negated angle.
  m->view = src->view == 2 ? 4 : src->view == 8 ? 16 : src->view;
  m->angle = -src->angle;
  m->priority = src->priority;
  m->bias = src->bias;
  uint8_t* out = m->mirrorBuffer;
  for (int32_t k = 0; k < src->layerOneCount; ++k, out += FD_LAYER_ONE_BYTES) {
    const FDLayerOne& e = src->layerOne[k];
    out[0] = e.feature[0];
    out[1] = static_cast<uint8_t>(FD_WINDOW_COLS - 1 - e.feature[1]);
    out[2] = e.feature[2];
    const uint8_t* scores = reinterpret_cast<const uint8_t*>(e.scores);
    for (int b = 0; b < FD_PATTERN_BINS; ++b) {
      // The first 48 bins are mirrored pairs, 0 with 1, 2 with 3 and so on, so each takes its
      // partner's score. Later bins keep their own.
      const int from = b >= 48 ? b : (b % 2 == 0 ? b + 1 : b - 1);
      out[kOneScores + b] = scores[from];
    }
    // Reads past the scores on purpose: they point into a full packed record, where the shift
    // follows 59 bytes after the first score and the threshold ends the four bytes copied.
    std::memcpy(out + kOneShift, scores + (kOneShift - kOneScores), 4);
    ifdSetLayerOne(&m->layerOne[k], out, out);
  }
  for (int32_t k = 0; k < src->layerTwoCount; ++k, out += kTwoPointBytes) {
    const FDLayerTwo& e = src->layerTwo[k];
    for (int p = 0; p < 6; ++p) {
      const int plane = e.points[3 * p];
      // Plane 4 is the second plane of orientation 1. The mirror makes that orientation 7, so the
      // result is 1 + 3 x 7 = 22.
      out[3 * p] = static_cast<uint8_t>(
          plane < kOrientationPlanes ? plane % 3 + 3 * kMirrorOrientation[plane / 3] : plane);
      out[3 * p + 1] = static_cast<uint8_t>(FD_WINDOW_COLS - 1 - e.points[3 * p + 1]);
      out[3 * p + 2] = e.points[3 * p + 2];
    }
    // The copied entry brings the shared scores, shift and threshold. Its points are then
    // redirected, and its pixel addresses dropped, since they belong to the unmirrored points.
    m->layerTwo[k] = e;
    m->layerTwo[k].points = out;
    for (const uint8_t*& px : m->layerTwo[k].pixels) px = nullptr;
  }
  *o_mirror = m;
  return FD_OK;
}

// Models of view 1 with a nonzero angle get a mirror whatever the rest of the mask says. A
// mirrored view 4 needs bit 2 in the mask as well as bit 4, because this is asked only of models
// already selected.
bool ifdWantsMirror(const HidModel* m, int32_t viewMask) {
  return (m->view == 2 && (viewMask & 4)) || (m->view == 8 && (viewMask & 16)) ||
         (m->view == 1 && m->angle != 0);
}

}  // namespace

// One block holds the header, the LayerOne array and the LayerTwo array. fdMalloc zeroes it, so
// mirrorBuffer starts null and a half-built model can go to ifdHidModelRelease.
int ifdHidModelAlloc(HidModel** o_model, int32_t i_layerOneCount, int32_t i_layerTwoCount) {
  if (o_model == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_layerOneCount >= 0 && i_layerTwoCount >= 0,
             "i_layerOneCount >= 0 && i_layerTwoCount >= 0");
  const size_t bytes = sizeof(HidModel) + sizeof(FDLayerOne) * static_cast<size_t>(i_layerOneCount) +
                       sizeof(FDLayerTwo) * static_cast<size_t>(i_layerTwoCount);
  void* block = nullptr;
  const int rc = fdMalloc(&block, bytes);
  if (rc != FD_OK) return rc;
  HidModel* m = static_cast<HidModel*>(block);
  m->layerOneCount = i_layerOneCount;
  m->layerTwoCount = i_layerTwoCount;
  m->layerOne = reinterpret_cast<FDLayerOne*>(m + 1);
  m->layerTwo = reinterpret_cast<FDLayerTwo*>(m->layerOne + i_layerOneCount);
  *o_model = m;
  return FD_OK;
}

void ifdHidModelRelease(HidModel** io_model) {
  if (io_model == nullptr || *io_model == nullptr) return;
  // The layer arrays lie inside the model's block; the mirror buffer is separate and must go while
  // its pointer can still be read.
  fdFreeT(&(*io_model)->mirrorBuffer);
  fdFreeT(io_model);
}

// The sorted elements are HidModel pointers, so a and b point to pointers. Subtracting a from b
// puts the highest priority first; the limits in fdModelTableParse keep the difference within
// int32.
int ifdHidModelComparePriority(const void* a, const void* b) {
  const HidModel* ma = *static_cast<HidModel* const*>(a);
  const HidModel* mb = *static_cast<HidModel* const*>(b);
  return mb->priority - ma->priority;
}

int fdClassifierCreate(FDClassifier** o_classifier, int32_t i_viewMask, int32_t i_level) {
  return fdClassifierCreateFromTable(o_classifier, fdStockModelTable(), i_viewMask, i_level);
}

// Builds the models whose view is in the mask, appends mirrors, then sorts by priority.
// *o_classifier is set on success alone.
int fdClassifierCreateFromTable(FDClassifier** o_classifier, const FDModelTable* i_table,
                                int32_t i_viewMask, int32_t i_level) {
  if (o_classifier == nullptr || i_table == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_level >= 1 && i_level <= 10, "i_level >= 1 && i_level <= 10");
  FD_REQUIRE(i_table->count >= 0 && i_table->count <= FD_MAX_TABLE_MODELS,
             "i_table->count <= FD_MAX_TABLE_MODELS");
  FDClassifier* cls = nullptr;
  int rc = fdMallocT(&cls, sizeof(FDClassifier));
  if (rc != FD_OK) return rc;
  for (int32_t k = 0; k < i_table->count && rc == FD_OK; ++k) {
    const FDViewModelData& data = i_table->models[k];
    if ((data.view & i_viewMask) == 0) continue;
    rc = ifdModelFromData(data, i_level, &cls->models[cls->count]);
    // Counts a model once it is built, so a release after a failure sees complete models.
    if (rc == FD_OK) ++cls->count;
  }
  // Fixed before mirrors are appended, so they are not mirrored in turn: a view 1 mirror at angle
  // -15 would otherwise qualify again. With at most one mirror per selected model, models needs
  // room for twice the table's count.
  const int32_t selected = cls->count;
  for (int32_t k = 0; k < selected && rc == FD_OK; ++k) {
    if (!ifdWantsMirror(cls->models[k], i_viewMask)) continue;
    rc = ifdMirrorModel(cls->models[k], &cls->models[cls->count]);
    if (rc == FD_OK) ++cls->count;
  }
  if (rc != FD_OK) {
    fdClassifierRelease(&cls);
    return rc;
  }
  // Ties keep their order, so at equal priority a model comes before its own mirror.
  fdBubbleSort(cls->models, cls->count, sizeof(HidModel*), &ifdHidModelComparePriority);
  *o_classifier = cls;
  return FD_OK;
}

// Stores raw addresses into the planes, so the call must be repeated whenever the planes are
// replaced or resized. The feature image is borrowed, not copied.
int fdClassifierSetImages(FDClassifier* io_classifier, const FDFeatureImage* i_features) {
  if (io_classifier == nullptr || i_features == nullptr) return FD_ERR_ARG;
  io_classifier->features = i_features;
  const FDImage* first = i_features->planes[0];
  // Every window cell must be inside the planes for a bound address to be
  // one; smaller planes are never scanned.
  const bool fits = first->height >= FD_WINDOW_ROWS && first->width >= FD_WINDOW_COLS;
  // One step and one size serve all the planes, so they must match plane 0.
  const size_t step = static_cast<size_t>(first->step);
  for (int32_t i = 0; i < io_classifier->count; ++i) {
    HidModel* m = io_classifier->models[i];
    for (int32_t k = 0; k < m->layerOneCount; ++k) {
      FDLayerOne& e = m->layerOne[k];
      // Column 5 and row 3 with a step of 100 give data + 305.
      e.pixel = fits ? i_features->planes[e.feature[0]]->data + e.feature[2] * step + e.feature[1]
                     : nullptr;
    }
    for (int32_t k = 0; k < m->layerTwoCount; ++k) {
      FDLayerTwo& e = m->layerTwo[k];
      for (int p = 0; p < 6; ++p) {
        const uint8_t* pt = e.points + 3 * p;
        // Adding 2 skips the first two planes, the ones LayerOne entries use.
        e.pixels[p] = fits ? i_features->planes[pt[0] + 2]->data + pt[2] * step + pt[1] : nullptr;
      }
    }
  }
  return FD_OK;
}

// Frees the models with their mirror buffers, but neither the bound feature image nor the table,
// which are borrowed.
void fdClassifierRelease(FDClassifier** io_classifier) {
  if (io_classifier == nullptr || *io_classifier == nullptr) return;
  FDClassifier* cls = *io_classifier;
  for (int32_t i = 0; i < cls->count; ++i) ifdHidModelRelease(&cls->models[i]);
  fdFreeT(io_classifier);
}

// The clone has its own entries and mirrored bytes, so it can be bound to other images without
// disturbing the source. It starts with the source's binding and shares the table's bytes.
int fdClassifierClone(const FDClassifier* i_src, FDClassifier** o_clone) {
  if (i_src == nullptr || o_clone == nullptr) return FD_ERR_ARG;
  FDClassifier* cls = nullptr;
  int rc = fdMallocT(&cls, sizeof(FDClassifier));
  if (rc != FD_OK) return rc;
  cls->features = i_src->features;
  for (int32_t i = 0; i < i_src->count && rc == FD_OK; ++i) {
    const HidModel* src = i_src->models[i];
    HidModel* m = nullptr;
    rc = ifdHidModelAlloc(&m, src->layerOneCount, src->layerTwoCount);
    if (rc != FD_OK) break;
    const FDLayerOne* srcOne = src->layerOne;
    const FDLayerTwo* srcTwo = src->layerTwo;
    // Saved because the struct assignment below replaces both pointers with the source's.
    FDLayerOne* one = m->layerOne;
    FDLayerTwo* two = m->layerTwo;
    *m = *src;
    m->layerOne = one;
    m->layerTwo = two;
    // Cleared before a later step can fail; otherwise releasing the clone would free the source's
    // buffer.
    m->mirrorBuffer = nullptr;
    std::memcpy(one, srcOne, sizeof(FDLayerOne) * static_cast<size_t>(src->layerOneCount));
    std::memcpy(two, srcTwo, sizeof(FDLayerTwo) * static_cast<size_t>(src->layerTwoCount));
    // Registered before its buffer is allocated, so a failure there releases this model with the
    // others.
    cls->models[cls->count++] = m;
    if (src->mirrorBuffer == nullptr) continue;
    // The copy gets its own mirrored bytes; entries that pointed into the
    // source's buffer are moved onto the copy's at the same offsets.
    const size_t bytes = static_cast<size_t>(src->layerOneCount) * FD_LAYER_ONE_BYTES +
                         static_cast<size_t>(src->layerTwoCount) * kTwoPointBytes;
    rc = fdMallocT(&m->mirrorBuffer, bytes);
    if (rc != FD_OK) break;
    std::memcpy(m->mirrorBuffer, src->mirrorBuffer, bytes);
    const uint8_t* from = src->mirrorBuffer;
    // Moves a pointer to the same offset in the new buffer. Pointers outside the old buffer, such
    // as those into the table, pass through unchanged.
    auto moved = [&](const uint8_t* p) {
      return (p >= from && p < from + bytes) ? m->mirrorBuffer + (p - from) : p;
    };
    for (int32_t k = 0; k < m->layerOneCount; ++k) {
      const uint8_t* feature = moved(one[k].feature);
      one[k].scores = reinterpret_cast<const int8_t*>(
          moved(reinterpret_cast<const uint8_t*>(one[k].scores)));
      one[k].feature = feature;
    }
    // The LayerTwo scores stay as they are, since a mirror shares them with its source model.
    for (int32_t k = 0; k < m->layerTwoCount; ++k) two[k].points = moved(two[k].points);
  }
  if (rc != FD_OK) {
    fdClassifierRelease(&cls);
    return rc;
  }
  *o_clone = cls;
  return FD_OK;
}

// ---- model files ----

namespace {

// Records where and why a file is refused, if the caller asked, and returns the code to pass on.
// The text is kept as a pointer, so it must be a string that lasts, such as a literal.
int ifdRefuse(FDModelFault* fault, size_t offset, const char* what) {
  if (fault != nullptr) {
    fault->offset = offset;
    fault->what = what;
  }
  return FD_ERR_MODEL;
}

constexpr size_t kHeaderBytes = 12;
constexpr size_t kModelHeaderBytes = 24;
// With these bounds and the entry counts' no score sum of a model leaves
// int32 (69632 entries x 127 x 2^7 plus the bias).
constexpr int32_t kMaxPriority = 1 << 20;
// Even with scores of -128 the entries add up to 69632 x 128 x 128 = 1140850688, and this bias
// brings the size to 1157627904, well inside int32.
constexpr int32_t kMaxBias = 1 << 24;

// Each view is a single bit, which lets fdClassifierCreateFromTable test it against a mask.
bool ifdValidView(int32_t v) { return v == 1 || v == 2 || v == 4 || v == 8 || v == 16; }

}  // namespace

// The layout is a 12-byte header, then for each model 24 bytes of fields, its LayerOne entries and
// its LayerTwo entries. *o_table is written on success alone, and o_fault on a refusal alone.
int fdModelTableParse(const uint8_t* i_data, size_t i_size, FDModelTable** o_table,
                      FDModelFault* o_fault) {
  if (o_table == nullptr || (i_data == nullptr && i_size != 0)) return FD_ERR_ARG;
  // Must come first, since the next tests read up to byte 11.
  if (i_size < kHeaderBytes) return ifdRefuse(o_fault, 0, "file shorter than its header");
  if (std::memcmp(i_data, "VZCD", 4) != 0) return ifdRefuse(o_fault, 0, "not a cascade model file");
  if (ifdReadInt32(i_data + 4) != 1) return ifdRefuse(o_fault, 4, "unknown model file version");
  const int32_t count = ifdReadInt32(i_data + 8);
  if (count < 1 || count > FD_MAX_TABLE_MODELS)
    return ifdRefuse(o_fault, 8, "model count outside 1 to 50");

  // First pass: check every field before anything is allocated.
  size_t at = kHeaderBytes;
  for (int32_t k = 0; k < count; ++k) {
    // Position at does not pass i_size, so the subtraction cannot wrap.
    if (i_size - at < kModelHeaderBytes) return ifdRefuse(o_fault, at, "model record truncated");
    const uint8_t* h = i_data + at;
    if (!ifdValidView(ifdReadInt32(h))) return ifdRefuse(o_fault, at, "view is not 1, 2, 4, 8 or 16");
    const int32_t angle = ifdReadInt32(h + 4);
    if (angle < -180 || angle > 180) return ifdRefuse(o_fault, at + 4, "angle outside -180 to 180");
    const int32_t priority = ifdReadInt32(h + 8);
    if (priority < -kMaxPriority || priority > kMaxPriority)
      return ifdRefuse(o_fault, at + 8, "priority outside -1048576 to 1048576");
    const int32_t bias = ifdReadInt32(h + 20);
    if (bias < -kMaxBias || bias > kMaxBias)
      return ifdRefuse(o_fault, at + 20, "bias outside -16777216 to 16777216");
    const int32_t one = ifdReadInt32(h + 12);
    const int32_t two = ifdReadInt32(h + 16);
    if (one < 2 || one > FD_MAX_LAYER_ONE)
      return ifdRefuse(o_fault, at + 12, "LayerOne count outside 2 to 4096");
    if (two < 0 || two > FD_MAX_LAYER_TWO)
      return ifdRefuse(o_fault, at + 16, "LayerTwo count outside 0 to 65536");
    at += kModelHeaderBytes;
    const size_t oneBytes = static_cast<size_t>(one) * FD_LAYER_ONE_BYTES;
    const size_t twoBytes = static_cast<size_t>(two) * FD_LAYER_TWO_BYTES;
    // Both counts are bounded by now, so the products stay small. This one test covers the reads
    // in both entry loops.
    if (i_size - at < oneBytes + twoBytes) return ifdRefuse(o_fault, at, "weak classifiers truncated");
    for (int32_t e = 0; e < one; ++e, at += FD_LAYER_ONE_BYTES) {
      const uint8_t* p = i_data + at;
      if (p[0] > 1) return ifdRefuse(o_fault, at, "LayerOne plane is not 0 or 1");
      if (p[1] >= FD_WINDOW_COLS || p[2] >= FD_WINDOW_ROWS)
        return ifdRefuse(o_fault, at + 1, "LayerOne point outside the window");
      if (p[kOneShift] > FD_MAX_SHIFT) return ifdRefuse(o_fault, at + kOneShift, "shift above 7");
    }
    for (int32_t e = 0; e < two; ++e, at += FD_LAYER_TWO_BYTES) {
      const uint8_t* p = i_data + at;
      for (int q = 0; q < 6; ++q) {
        // The plane number gets 2 added when it is bound, so this limit keeps it within the
        // feature planes.
        if (p[3 * q] >= kRelativePlanes)
          return ifdRefuse(o_fault, at + 3 * q, "LayerTwo plane above 35");
        if (p[3 * q + 1] >= FD_WINDOW_COLS || p[3 * q + 2] >= FD_WINDOW_ROWS)
          return ifdRefuse(o_fault, at + 3 * q + 1, "LayerTwo point outside the window");
      }
      if (p[kTwoShift] > FD_MAX_SHIFT) return ifdRefuse(o_fault, at + kTwoShift, "shift above 7");
    }
  }
  // An exact match is required, so extra trailing data is refused instead of ignored.
  if (at != i_size) return ifdRefuse(o_fault, at, "bytes after the last model");

  FDModelTable* table = nullptr;
  int rc = fdMallocT(&table, sizeof(FDModelTable));
  if (rc != FD_OK) return rc;
  rc = fdMallocT(&table->bytes, i_size);
  if (rc != FD_OK) {
    fdFreeT(&table);
    return rc;
  }
  // The table keeps its own copy, and the layer pointers below lead into it, so the caller may
  // free i_data afterwards.
  std::memcpy(table->bytes, i_data, i_size);
  table->count = count;
  table->trained = 1;
  at = kHeaderBytes;
  // Walks the layout again without tests, relying on the first pass; the two must advance through
  // the fields in the same way.
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* h = table->bytes + at;
    FDViewModelData& m = table->models[k];
    m.view = ifdReadInt32(h);
    m.angle = ifdReadInt32(h + 4);
    m.priority = ifdReadInt32(h + 8);
    m.layerOneCount = ifdReadInt32(h + 12);
    m.layerTwoCount = ifdReadInt32(h + 16);
    m.bias = ifdReadInt32(h + 20);
    at += kModelHeaderBytes;
    m.layerOne = table->bytes + at;
    at += static_cast<size_t>(m.layerOneCount) * FD_LAYER_ONE_BYTES;
    m.layerTwo = table->bytes + at;
    at += static_cast<size_t>(m.layerTwoCount) * FD_LAYER_TWO_BYTES;
  }
  *o_table = table;
  return FD_OK;
}

// Reads the whole file into memory and hands it to fdModelTableParse. File errors report offset 0,
// while parse errors report the offset of the bad field.
int fdModelTableLoad(const char* i_path, FDModelTable** o_table, FDModelFault* o_fault) {
  if (i_path == nullptr || o_table == nullptr) return FD_ERR_ARG;
  std::FILE* f = std::fopen(i_path, "rb");
  if (f == nullptr) return ifdRefuse(o_fault, 0, "cannot open the model file");
  uint8_t* data = nullptr;
  size_t size = 0;
  int rc = FD_OK;
  if (std::fseek(f, 0, SEEK_END) != 0) rc = ifdRefuse(o_fault, 0, "cannot read the model file");
  const long end = rc == FD_OK ? std::ftell(f) : -1;
  // Catches a failed ftell, which returns -1, and also an empty file, for which fdMalloc would
  // refuse a size of 0.
  if (rc == FD_OK && end <= 0) rc = ifdRefuse(o_fault, 0, "cannot read the model file");
  if (rc == FD_OK) {
    size = static_cast<size_t>(end);
    rc = fdMallocT(&data, size);
  }
  if (rc == FD_OK && (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(data, 1, size, f) != size))
    rc = ifdRefuse(o_fault, 0, "cannot read the model file");
  // Earlier failures fall through by way of rc instead of returning, so the file is closed here on
  // each path.
  std::fclose(f);
  if (rc == FD_OK) rc = fdModelTableParse(data, size, o_table, o_fault);
  // The parsed table has its own copy, so the file bytes can go whether or not parsing succeeded.
  fdFreeT(&data);
  return rc;
}

// Classifiers made from this table, clones included, point into its bytes and must no longer be
// used after this call.
void fdModelTableRelease(FDModelTable** io_table) {
  if (io_table == nullptr || *io_table == nullptr) return;
  fdFreeT(&(*io_table)->bytes);
  fdFreeT(io_table);
}
