#include "support/cascade_model_writer.hpp"

namespace vyzel {
namespace test {

namespace {

void PutInt32(std::vector<uint8_t>* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void PutInt16(std::vector<uint8_t>* out, int16_t v) {
  const uint16_t u = static_cast<uint16_t>(v);
  out->push_back(static_cast<uint8_t>(u & 0xff));
  out->push_back(static_cast<uint8_t>(u >> 8));
}

// A comparison entry whose three pairs are the same two points: its code is
// 7 when a > b and 0 otherwise.
CascadeLayerTwo Compare3(CascadePoint a, CascadePoint b, CascadePoint c, CascadePoint d,
                         CascadePoint e, CascadePoint f, int16_t threshold) {
  CascadeLayerTwo t;
  const CascadePoint pts[6] = {a, b, c, d, e, f};
  for (int k = 0; k < 6; ++k) t.points[k] = pts[k];
  for (int k = 0; k < 8; ++k) t.scores[k] = k == 7 ? 10 : -100;
  t.threshold = threshold;
  return t;
}

uint32_t NextRandom(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

}  // namespace

std::vector<uint8_t> PackLayerOne(const CascadeLayerOne& e) {
  std::vector<uint8_t> out = {e.plane, e.x, e.y};
  for (int8_t s : e.scores) out.push_back(static_cast<uint8_t>(s));
  out.push_back(e.shift);
  out.push_back(0);
  PutInt16(&out, e.threshold);
  return out;
}

std::vector<uint8_t> PackLayerTwo(const CascadeLayerTwo& e) {
  std::vector<uint8_t> out;
  for (const CascadePoint& p : e.points) {
    out.push_back(p.plane);
    out.push_back(p.x);
    out.push_back(p.y);
  }
  for (int8_t s : e.scores) out.push_back(static_cast<uint8_t>(s));
  out.push_back(e.shift);
  out.push_back(0);
  PutInt16(&out, e.threshold);
  return out;
}

std::vector<uint8_t> WriteCascadeModels(const std::vector<CascadeModel>& models, uint32_t version) {
  std::vector<uint8_t> out = {'V', 'Z', 'C', 'D'};
  PutInt32(&out, version);
  PutInt32(&out, static_cast<uint32_t>(models.size()));
  for (const CascadeModel& m : models) {
    PutInt32(&out, static_cast<uint32_t>(m.view));
    PutInt32(&out, static_cast<uint32_t>(m.angle));
    PutInt32(&out, static_cast<uint32_t>(m.priority));
    PutInt32(&out, static_cast<uint32_t>(m.one.size()));
    PutInt32(&out, static_cast<uint32_t>(m.two.size()));
    PutInt32(&out, static_cast<uint32_t>(m.bias));
    for (const CascadeLayerOne& e : m.one) {
      const std::vector<uint8_t> b = PackLayerOne(e);
      out.insert(out.end(), b.begin(), b.end());
    }
    for (const CascadeLayerTwo& e : m.two) {
      const std::vector<uint8_t> b = PackLayerTwo(e);
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  return out;
}

std::vector<CascadeLayerOne> PassingLayerOne() {
  CascadeLayerOne e;
  e.x = 12;
  e.y = 6;
  return {e, e};
}

CascadeModel BrightSquareModel() {
  CascadeModel m;
  m.one = PassingLayerOne();
  const auto P = [](uint8_t x, uint8_t y) { return CascadePoint{kLumaPlane, x, y}; };
  // Window cell (u, v) is level pixel (f + u - 6, 2 (r + v - 3)).
  m.two.push_back(Compare3(P(6, 7), P(4, 7),      // left: f bright, f - 2 dark
                           P(25, 7), P(27, 7),    // right: f + 19 bright, f + 21 dark
                           P(15, 3), P(15, 1),    // top: y bright, y - 4 dark
                           5));
  m.two.push_back(Compare3(P(15, 12), P(15, 14),  // bottom: y + 18 bright, y + 22 dark
                           P(15, 12), P(15, 14), P(15, 12), P(15, 14), 15));
  return m;
}

CascadeModel SyntheticModel(int32_t view, int32_t angle, int32_t priority, int one, int two,
                            uint32_t seed, int32_t layerOneMargin, int32_t layerTwoDrift) {
  CascadeModel m;
  m.view = view;
  m.angle = angle;
  m.priority = priority;
  m.bias = 0;
  uint32_t state = seed;
  // Scores are uniform in -8 .. 12 (first layer, mean 2) and -8 .. 8
  // (second layer, mean 0), times 2^shift. A first-layer threshold trails
  // the expected running sum by a margin that grows like a random walk's
  // spread; the second layer's thresholds climb from there, so a window
  // survives a while and then falls out.
  int32_t expected = 0;
  for (int k = 0; k < one; ++k) {
    CascadeLayerOne e;
    e.plane = static_cast<uint8_t>(NextRandom(&state) % 2);
    e.x = static_cast<uint8_t>(8 + NextRandom(&state) % 17);
    e.y = static_cast<uint8_t>(4 + NextRandom(&state) % 9);
    for (int8_t& s : e.scores) s = static_cast<int8_t>(static_cast<int>(NextRandom(&state) % 21) - 8);
    e.shift = static_cast<uint8_t>(NextRandom(&state) % 3);
    expected += 2 << e.shift;
    int32_t spread = 1;
    while (spread * spread < k + 1) ++spread;
    e.threshold = static_cast<int16_t>(expected - layerOneMargin * spread);
    m.one.push_back(e);
  }
  for (int k = 0; k < two; ++k) {
    CascadeLayerTwo e;
    for (CascadePoint& p : e.points) {
      p.plane = static_cast<uint8_t>(NextRandom(&state) % 28);
      p.x = static_cast<uint8_t>(3 + NextRandom(&state) % 26);
      p.y = static_cast<uint8_t>(2 + NextRandom(&state) % 13);
    }
    for (int8_t& s : e.scores) s = static_cast<int8_t>(static_cast<int>(NextRandom(&state) % 17) - 8);
    e.shift = static_cast<uint8_t>(NextRandom(&state) % 3);
    const int64_t t = int64_t{expected} - 4 * layerOneMargin + int64_t{layerTwoDrift} * (k + 1);
    e.threshold = static_cast<int16_t>(t > 32767 ? 32767 : t);
    m.two.push_back(e);
  }
  return m;
}

}  // namespace test
}  // namespace vyzel
