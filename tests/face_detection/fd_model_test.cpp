/*
 * Checks how classifiers are built from model tables: which views a mask selects, how mirrored
 * models are derived, how the level shortens the second layer, and how binary tables are parsed.
 * Tables come from the stock data or from models built here, and creation turns one into a list
 * sorted by falling priority. A source model has no mirrorBuffer while a mirrored one has its own,
 * and the mirror and clone tests depend on that split. Tables made here are declared before the
 * classifiers built from them, so they are destroyed later.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "cascade_fixtures.hpp"
#include "fd_model.hpp"

namespace {

using cascade_test::FailingAllocations;
using cascade_test::TableOf;
using vyzel::test::CascadeLayerOne;
using vyzel::test::CascadeLayerTwo;
using vyzel::test::CascadeModel;
using vyzel::test::WriteCascadeModels;

struct ClassifierDeleter {
  void operator()(FDClassifier* c) const { fdClassifierRelease(&c); }
};
using ClassifierPtr = std::unique_ptr<FDClassifier, ClassifierDeleter>;

// mask is a set of view bits, and level counts in tenths, so 10 keeps the whole second layer. A
// mask that selects nothing still gives a classifier, with a count of 0.
ClassifierPtr Stock(int32_t mask, int32_t level) {
  FDClassifier* c = nullptr;
  EXPECT_EQ(fdClassifierCreate(&c, mask, level), FD_OK);
  return ClassifierPtr(c);
}

std::vector<std::tuple<int, int, int>> Order(const FDClassifier* c) {
  std::vector<std::tuple<int, int, int>> out;
  for (int i = 0; i < c->count; ++i)
    out.emplace_back(c->models[i]->view, c->models[i]->angle, c->models[i]->priority);
  return out;
}

TEST(CascadeStockModels, MetadataAsListed) {
  int32_t count = 0;
  const FDViewModelData* m = fdGetStockModels(&count);
  ASSERT_EQ(count, 8);
  const int32_t want[8][6] = {{1, -30, 8, 48, 283, 9992}, {1, 0, 9, 48, 380, 11072},
                              {2, -30, 6, 48, 280, 8896}, {2, 0, 7, 48, 350, 11208},
                              {2, 30, 6, 48, 275, 8736},  {8, -30, 4, 48, 365, 8592},
                              {8, 0, 5, 48, 419, 9552},   {8, 30, 4, 48, 386, 9240}};
  for (int k = 0; k < 8; ++k) {
    const int32_t got[6] = {m[k].view, m[k].angle, m[k].priority, m[k].layerOneCount, m[k].layerTwoCount, m[k].bias};
    for (int f = 0; f < 6; ++f) EXPECT_EQ(got[f], want[k][f]) << k << "," << f;
  }
  EXPECT_EQ(fdStockModelTable()->trained, 0);  // placeholder weak classifiers
}

TEST(CascadeStockModels, KnownRowsOfModelOneAndTheStockBounds) {
  const FDViewModelData* m = fdGetStockModels(nullptr);
  // A first-layer entry is a byte record: plane, x and y in bytes 0 to 2, 59 scores from byte 3,
  // the shift in byte 62 and a 16-bit threshold, low byte first, in bytes 64 and 65.
  const uint8_t* one = m[1].layerOne;
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(one[1], 12);
  EXPECT_EQ(one[2], 6);
  EXPECT_EQ(one[62], 4);
  const uint8_t* two0 = one + 2 * FD_LAYER_ONE_BYTES;
  EXPECT_EQ(two0[1], 18);
  EXPECT_EQ(two0[62], 3);
  EXPECT_EQ(two0[64] | two0[65] << 8, 80);
  // A second-layer entry takes 30 bytes: six points of plane, x and y, eight scores from byte 18,
  // the shift in byte 26 and the threshold in bytes 28 and 29, low byte first.
  const uint8_t want[30] = {13, 17, 5, 14, 15, 3, 8, 7, 3, 23, 7, 3, 12, 14, 8, 4, 9, 9,
                            0,  4,  4, 6,  3,  6, 6, 8, 4, 0, 2604 & 0xff, 2604 >> 8};
  for (int k = 0; k < 30; ++k) EXPECT_EQ(m[1].layerTwo[k], want[k]) << k;
  for (int s = 0; s < 8; ++s) {
    for (int k = 0; k < m[s].layerOneCount; ++k) {
      const uint8_t* e = m[s].layerOne + k * FD_LAYER_ONE_BYTES;
      EXPECT_LE(e[0], 1);
      EXPECT_GE(e[1], 8);
      EXPECT_LE(e[1], 24);
      EXPECT_GE(e[2], 4);
      EXPECT_LE(e[2], 12);
    }
    for (int k = 0; k < m[s].layerTwoCount; ++k) {
      const uint8_t* e = m[s].layerTwo + k * FD_LAYER_TWO_BYTES;
      for (int p = 0; p < 6; ++p) {
        EXPECT_LE(e[3 * p], 27);
        EXPECT_GE(e[3 * p + 1], 3);
        EXPECT_LE(e[3 * p + 1], 28);
        EXPECT_GE(e[3 * p + 2], 2);
        EXPECT_LE(e[3 * p + 2], 14);
      }
    }
  }
}

TEST(CascadeClassifier, AllViewsGiveFifteenModelsInPriorityOrder) {
  // 31 sets all five view bits. Eight stock models give 15: (1, -30) gains a mirror in view 1, the
  // six in views 2 and 8 gain theirs in views 4 and 16, and (1, 0) gets none. Mirrors negate the
  // angle and keep the priority; among equal priorities the sources come first in table order,
  // then their mirrors.
  ClassifierPtr c = Stock(31, 10);
  const std::vector<std::tuple<int, int, int>> want = {
      {1, 0, 9},  {1, -30, 8}, {1, 30, 8}, {2, 0, 7},  {4, 0, 7},   {2, -30, 6}, {2, 30, 6}, {4, 30, 6},
      {4, -30, 6}, {8, 0, 5},  {16, 0, 5}, {8, -30, 4}, {8, 30, 4}, {16, 30, 4}, {16, -30, 4}};
  EXPECT_EQ(Order(c.get()), want);
  EXPECT_EQ(c->models[0]->layerTwoCount, 380);
  EXPECT_EQ(c->models[0]->bias, 11072);
}

TEST(CascadeClassifier, ViewMasksSelectAndMirror) {
  struct Case {
    int32_t mask;
    std::vector<std::tuple<int, int, int>> order;
  };
  // View 1 mirrors onto itself, so mask 1 alone gives a source and its mirror. Masks 2 and 8 give
  // no mirrors because bits 4 and 16 are not set.
  const Case cases[] = {
      {1, {{1, 0, 9}, {1, -30, 8}, {1, 30, 8}}},
      {2, {{2, 0, 7}, {2, -30, 6}, {2, 30, 6}}},
      {8, {{8, 0, 5}, {8, -30, 4}, {8, 30, 4}}},
      {4, {}},  // views 4 and 16 exist only as mirrors of selected models
      {16, {}},
  };
  for (const Case& k : cases) EXPECT_EQ(Order(Stock(k.mask, 10).get()), k.order) << k.mask;
}

TEST(CascadeClassifier, LevelCutsTheSecondLayer) {
  // The count is scaled by level / 10 and rounded down: 283 x 5 / 10 = 141 and 283 x 1 / 10 = 28.
  // The stock table lists (1, -30) first, but priority sorting puts (1, 0) at index 0, so the
  // columns are checked crosswise.
  const struct {
    int32_t level;
    int32_t model0, model1;
  } cases[] = {{10, 283, 380}, {5, 141, 190}, {1, 28, 38}};
  for (const auto& k : cases) {
    ClassifierPtr c = Stock(1, k.level);
    EXPECT_EQ(c->models[0]->layerTwoCount, k.model1);  // (1, 0)
    EXPECT_EQ(c->models[1]->layerTwoCount, k.model0);  // (1, -30)
    EXPECT_EQ(c->models[2]->layerTwoCount, k.model0);  // its mirror
  }
  FDClassifier* none = nullptr;
  EXPECT_EQ(fdClassifierCreate(&none, 31, 0), FD_ERR_PRECONDITION);
  EXPECT_EQ(none, nullptr);
}

// Builds a model that differs from its own mirror image: no x equals 31 - x, neighbouring bins
// hold different scores, and some planes have orientations that mirroring moves. A mirroring step
// that was left out would therefore change a compared value. The thresholds are negative to cover
// the sign of the 16-bit fields.
CascadeModel AsymmetricModel(int32_t view, int32_t angle) {
  CascadeModel m;
  m.view = view;
  m.angle = angle;
  m.priority = 3;
  m.bias = 17;
  for (int k = 0; k < 3; ++k) {
    CascadeLayerOne e;
    e.plane = static_cast<uint8_t>(k % 2);
    e.x = static_cast<uint8_t>(2 + 9 * k);
    e.y = static_cast<uint8_t>(1 + k);
    for (int b = 0; b < 59; ++b) e.scores[b] = static_cast<int8_t>(b - 20 + k);
    e.shift = static_cast<uint8_t>(k);
    e.threshold = static_cast<int16_t>(-100 - k);
    m.one.push_back(e);
  }
  CascadeLayerTwo t;
  const uint8_t planes[6] = {0, 5, 13, 22, 23, 30};
  for (int p = 0; p < 6; ++p) t.points[p] = {planes[p], static_cast<uint8_t>(p * 5), static_cast<uint8_t>(p)};
  for (int k = 0; k < 8; ++k) t.scores[k] = static_cast<int8_t>(k * 3 - 7);
  t.shift = 2;
  t.threshold = -1234;
  m.two.push_back(t);
  return m;
}

TEST(CascadeClassifier, MirrorsMoveColumnsSwapBinsAndOrientations) {
  auto table = TableOf({AsymmetricModel(2, 30)});
  FDClassifier* raw = nullptr;
  // Both bits are needed: 2 selects the source and 4 admits its mirror. Their equal priorities
  // leave the source at index 0 and the mirror at index 1.
  ASSERT_EQ(fdClassifierCreateFromTable(&raw, table.get(), 2 | 4, 10), FD_OK);
  ClassifierPtr c(raw);
  ASSERT_EQ(c->count, 2);
  const HidModel* src = c->models[0];
  const HidModel* mir = c->models[1];
  EXPECT_EQ(mir->view, 4);
  EXPECT_EQ(mir->angle, -30);
  EXPECT_EQ(mir->priority, 3);
  EXPECT_EQ(mir->bias, 17);
  EXPECT_EQ(src->mirrorBuffer, nullptr);
  EXPECT_NE(mir->mirrorBuffer, nullptr);
  for (int k = 0; k < 3; ++k) {
    const FDLayerOne& a = src->layerOne[k];
    const FDLayerOne& b = mir->layerOne[k];
    EXPECT_EQ(b.feature[0], a.feature[0]);
    EXPECT_EQ(b.feature[1], 31 - a.feature[1]);
    EXPECT_EQ(b.feature[2], a.feature[2]);
    EXPECT_EQ(b.shift, a.shift);
    EXPECT_EQ(b.threshold, a.threshold);
    for (int bin = 0; bin < 59; ++bin) {
      // Bins below 48 swap in pairs, so bin 6 takes its score from bin 7 and bin 7 from bin 6;
      // bins 48 to 58 stay.
      const int from = bin >= 48 ? bin : (bin ^ 1);
      EXPECT_EQ(b.scores[bin], a.scores[from]) << k << "," << bin;
    }
  }
  const FDLayerTwo& a = src->layerTwo[0];
  const FDLayerTwo& b = mir->layerTwo[0];
  // Relative plane p = 3 o + l: orientation o becomes (8 - o) mod 8.
  const uint8_t mirroredPlanes[6] = {0, 5 % 3 + 3 * 7, 13 % 3 + 3 * 4, 22 % 3 + 3 * 1, 23 % 3 + 3 * 1, 30};
  for (int p = 0; p < 6; ++p) {
    EXPECT_EQ(b.points[3 * p], mirroredPlanes[p]) << p;
    EXPECT_EQ(b.points[3 * p + 1], 31 - a.points[3 * p + 1]);
    EXPECT_EQ(b.points[3 * p + 2], a.points[3 * p + 2]);
  }
  EXPECT_EQ(b.scores, a.scores);  // shared
  EXPECT_EQ(b.shift, 2);
  EXPECT_EQ(b.threshold, -1234);
}

TEST(CascadeClassifier, MirroringTwiceGivesTheModelBack) {
  // A mirrored model written back as a table and mirrored again.
  auto table = TableOf({AsymmetricModel(1, 30)});
  FDClassifier* raw = nullptr;
  ASSERT_EQ(fdClassifierCreateFromTable(&raw, table.get(), 1, 10), FD_OK);
  ClassifierPtr c(raw);
  ASSERT_EQ(c->count, 2);
  const HidModel* mir = c->models[1];
  // Mirroring changes only the angle, columns, bins and planes here, so the other fields can come
  // from the same builder.
  CascadeModel back = AsymmetricModel(1, -30);
  for (int k = 0; k < 3; ++k) {
    back.one[k].x = mir->layerOne[k].feature[1];
    for (int b = 0; b < 59; ++b) back.one[k].scores[b] = mir->layerOne[k].scores[b];
  }
  for (int p = 0; p < 6; ++p)
    back.two[0].points[p] = {mir->layerTwo[0].points[3 * p], mir->layerTwo[0].points[3 * p + 1],
                             mir->layerTwo[0].points[3 * p + 2]};
  auto table2 = TableOf({back});
  FDClassifier* raw2 = nullptr;
  ASSERT_EQ(fdClassifierCreateFromTable(&raw2, table2.get(), 1, 10), FD_OK);
  ClassifierPtr c2(raw2);
  const HidModel* orig = c->models[0];
  const HidModel* twice = c2->models[1];
  EXPECT_EQ(twice->angle, 30);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(twice->layerOne[k].feature[1], orig->layerOne[k].feature[1]);
    for (int b = 0; b < 59; ++b) EXPECT_EQ(twice->layerOne[k].scores[b], orig->layerOne[k].scores[b]);
  }
  for (int k = 0; k < 18; ++k) EXPECT_EQ(twice->layerTwo[0].points[k], orig->layerTwo[0].points[k]);
}

TEST(CascadeClassifier, CloneIsDeepAndOutlivesItsSource) {
  ClassifierPtr src = Stock(31, 10);
  FDClassifier* clone = nullptr;
  ASSERT_EQ(fdClassifierClone(src.get(), &clone), FD_OK);
  ASSERT_EQ(clone->count, 15);
  // Holds the source's columns by value, since the source is gone when the clone is compared.
  std::vector<std::vector<int>> mirroredX;
  for (int i = 0; i < clone->count; ++i) {
    EXPECT_NE(clone->models[i], src->models[i]);
    std::vector<int> xs;
    for (int k = 0; k < clone->models[i]->layerOneCount; ++k) xs.push_back(src->models[i]->layerOne[k].feature[1]);
    mirroredX.push_back(xs);
    if (src->models[i]->mirrorBuffer != nullptr) {
      EXPECT_NE(clone->models[i]->mirrorBuffer, src->models[i]->mirrorBuffer);
    }
  }
  src.reset();  // the clone's mirror tables must not be the freed ones
  for (int i = 0; i < clone->count; ++i)
    for (int k = 0; k < clone->models[i]->layerOneCount; ++k)
      EXPECT_EQ(clone->models[i]->layerOne[k].feature[1], mirroredX[i][k]);
  fdClassifierRelease(&clone);
  EXPECT_EQ(clone, nullptr);
}

TEST(CascadeClassifier, EveryFailedAllocationLeavesNoClassifier) {
  long total = 0;
  {
    FailingAllocations count(-1);
    ClassifierPtr c = Stock(31, 10);
    FDClassifier* clone = nullptr;
    ASSERT_EQ(fdClassifierClone(c.get(), &clone), FD_OK);
    fdClassifierRelease(&clone);
    total = FailingAllocations::made();
  }
  ASSERT_GT(total, 20);
  for (long k = 0; k < total; ++k) {
    FailingAllocations fail(k);
    FDClassifier* made = nullptr;
    // A small k stops the creation; a larger one lets it finish and hits the clone instead. The
    // source then has to survive the failed clone, and it is released here.
    const int rc = fdClassifierCreate(&made, 31, 10);
    if (rc == FD_OK) {
      // The failure falls on the clone.
      FDClassifier* clone = nullptr;
      EXPECT_EQ(fdClassifierClone(made, &clone), FD_ERR_NOMEM) << k;
      EXPECT_EQ(clone, nullptr);
      fdClassifierRelease(&made);
    } else {
      EXPECT_EQ(rc, FD_ERR_NOMEM) << k;
      EXPECT_EQ(made, nullptr);
    }
  }
}

TEST(CascadeModelFile, RoundTripKeepsEveryField) {
  CascadeModel m = AsymmetricModel(8, -30);
  m.priority = -4;
  m.bias = -99;
  auto table = TableOf({m, AsymmetricModel(1, 0)});
  ASSERT_TRUE(table);
  EXPECT_EQ(table->count, 2);
  EXPECT_EQ(table->trained, 1);
  const FDViewModelData& d = table->models[0];
  EXPECT_EQ(d.view, 8);
  EXPECT_EQ(d.angle, -30);
  EXPECT_EQ(d.priority, -4);
  EXPECT_EQ(d.bias, -99);
  EXPECT_EQ(d.layerOneCount, 3);
  EXPECT_EQ(d.layerTwoCount, 1);
  EXPECT_EQ(d.layerOne[FD_LAYER_ONE_BYTES + 1], 11);
  // Joining the two bytes gives 64302; the cast to 16 bits brings back -1234.
  EXPECT_EQ(static_cast<int16_t>(d.layerTwo[28] | d.layerTwo[29] << 8), -1234);
}

TEST(CascadeModelFile, FaultsNameTheirOffset) {
  const std::vector<uint8_t> good = WriteCascadeModels({AsymmetricModel(2, 0)});
  // The file starts with 12 bytes for magic, version and count. Each model then has a 24-byte
  // header of six 4-byte fields, followed by its first-layer and second-layer entries.
  const size_t model = 12;
  const size_t one = model + 24;
  const size_t two = one + 3 * FD_LAYER_ONE_BYTES;
  struct Case {
    const char* name;
    size_t at;       // byte to change (SIZE_MAX: truncate or extend)
    uint8_t value;
    size_t offset;   // reported
  };
  // Numbers are stored low byte first, and a fault in a header number points to the start of its
  // field, not to the changed byte: a 1 at model + 5 makes the angle 256 and is reported at model
  // + 4. In the first layer a bad y is reported at the offset of x.
  const Case cases[] = {
      {"magic", 0, 'X', 0},
      {"version", 4, 2, 4},
      {"count", 8, 0, 8},
      {"count", 8, 51, 8},
      {"view", model, 3, model},
      {"angle", model + 5, 1, model + 4},
      {"priority", model + 11, 0x40, model + 8},
      {"layer-one count", model + 12, 1, model + 12},
      {"layer-two count", model + 19, 0x80, model + 16},
      {"bias", model + 23, 0x10, model + 20},
      {"layer-one plane", one, 2, one},
      {"layer-one x", one + 1, 32, one + 1},
      {"layer-one y", one + 2, 16, one + 1},
      {"layer-one shift", one + 62, 8, one + 62},
      {"layer-two plane", two + 15, 36, two + 15},
      {"layer-two x", two + 4, 32, two + 4},
      {"layer-two shift", two + 26, 9, two + 26},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> bad = good;
    bad[k.at] = k.value;
    FDModelTable* t = nullptr;
    // Starts with values that no case expects, so a fault that was never filled in cannot pass.
    FDModelFault fault = {12345, nullptr};
    EXPECT_EQ(fdModelTableParse(bad.data(), bad.size(), &t, &fault), FD_ERR_MODEL) << k.name;
    EXPECT_EQ(t, nullptr) << k.name;
    EXPECT_EQ(fault.offset, k.offset) << k.name;
    EXPECT_NE(fault.what, nullptr) << k.name;
  }
  for (size_t cut = 0; cut < good.size(); ++cut) {
    FDModelTable* t = nullptr;
    ASSERT_EQ(fdModelTableParse(good.data(), cut, &t, nullptr), FD_ERR_MODEL) << cut;
    ASSERT_EQ(t, nullptr);
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  FDModelTable* t = nullptr;
  FDModelFault fault = {0, nullptr};
  EXPECT_EQ(fdModelTableParse(longer.data(), longer.size(), &t, &fault), FD_ERR_MODEL);
  // Trailing bytes are an error too, and the offset is that of the first byte past the table.
  EXPECT_EQ(fault.offset, good.size());
  EXPECT_EQ(fdModelTableParse(nullptr, 4, &t, nullptr), FD_ERR_ARG);
  EXPECT_EQ(fdModelTableParse(good.data(), good.size(), nullptr, nullptr), FD_ERR_ARG);
}

TEST(CascadeModelFile, LoadsFromAFile) {
  const std::vector<uint8_t> bytes = WriteCascadeModels({AsymmetricModel(2, 0)});
  const std::string path = ::testing::TempDir() + "cascade_model.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  FDModelTable* t = nullptr;
  ASSERT_EQ(fdModelTableLoad(path.c_str(), &t, nullptr), FD_OK);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->models[0].view, 2);
  fdModelTableRelease(&t);
  EXPECT_EQ(t, nullptr);
  std::remove(path.c_str());
  FDModelFault fault = {0, nullptr};
  // A missing file gives the same code as bad contents, with a reason in fault.what.
  EXPECT_EQ(fdModelTableLoad(path.c_str(), &t, &fault), FD_ERR_MODEL);
  EXPECT_NE(fault.what, nullptr);
}

}  // namespace
