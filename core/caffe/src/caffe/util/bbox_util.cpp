/*
 * Measures overlap between axis-aligned or rotated boxes, thins overlapping candidates by greedy
 * suppression or voting, and derives boxes and scales from point sets. Suppression sorts the box
 * vector in place by score, computes areas in that order and hands GreedyWalk two callbacks, one
 * giving the overlap ratio and one merging a suppressed box into its keeper. The returned flags
 * therefore index the sorted vector, not the order the caller supplied. Axis-aligned boxes are
 * inclusive, so a side from 0 to 9 measures 10. Rotated boxes are approximated by circles drawn on
 * their diagonals.
 */
#include "caffe/util/bbox_util.hpp"

#include <algorithm>
#include <cmath>

#include "caffe/common.hpp"

namespace caffe {
namespace {

// The circle-area factor of the rotated boxes, with its historical digits:
// stored boxes were tuned against exactly this value.
constexpr double kPi8 = 3.14159265;

template <typename T>
T ClampedAcos(T cosine) {
  // Rounding can push the cosine of a nearly tangent or nearly nested pair
  // just outside [-1, 1]; unclamped, acos would give NaN there and the
  // overlap would count as none.
  return std::acos(std::min(T(1), std::max(T(-1), cosine)));
}

// Width or height of the intersection of two inclusive intervals; not
// positive when they do not meet.
template <typename T>
T Inclusive(T a1, T a2, T b1, T b2) {
  // The intervals 0..9 and 5..14 share 9 - 5 + 1 = 5 units, while the neighbours 0..4 and 5..9
  // give 4 - 5 + 1 = 0 and so do not meet.
  return std::min(a2, b2) - std::max(a1, b1) + 1;
}

// Does not test the signs of the sides, unlike GetArea. The suppressions divide by this area only
// after finding a positive intersection, which for ordinary numbers already implies that both
// boxes have positive sides.
template <typename T>
T InclusiveArea(T x1, T y1, T x2, T y2) {
  return (x2 - x1 + 1) * (y2 - y1 + 1);
}

// Intersection of two inclusive boxes, 0 unless both sides are positive.
template <typename T>
T InclusiveIntersection(T ax1, T ay1, T ax2, T ay2, T bx1, T by1, T bx2, T by2) {
  const T w = Inclusive(ax1, ax2, bx1, bx2);
  const T h = Inclusive(ay1, ay2, by1, by2);
  // Both sides must be tested before multiplying: for boxes apart in x and in y, two negative gaps
  // would give a positive product.
  return (w > 0 && h > 0) ? w * h : T(0);
}

// Stable sort by strictly descending score: equal scores keep their input
// order.
template <typename Item, typename Score>
void SortByScore(std::vector<Item>& items, Score score) {
  // Reorders the caller's vector itself, so areas and flags must be computed after this call to
  // line up with it.
  std::stable_sort(items.begin(), items.end(),
                   [&](const Item& a, const Item& b) { return score(a) > score(b); });
}

// The greedy walk that every suppression shares, over items already sorted.
// `ratio(j, k)` is the overlap of kept item j and later item k, or a
// negative value when they do not intersect; `absorb(j, k)` is called for
// each suppressed k.
template <typename Ratio, typename Absorb>
std::vector<bool> GreedyWalk(size_t count, double threshold, int topN, Ratio ratio,
                             Absorb absorb) {
  std::vector<bool> keep(count, false);
  // A topN of zero or less keeps nothing, yet the result still has one flag per item.
  if (count == 0 || topN <= 0) return keep;
  std::vector<bool> suppressed(count, false);
  int kept = 0;
  for (size_t j = 0; j < count; ++j) {
    // A suppressed item is skipped as a keeper too, so it cannot suppress others. If A removes B,
    // an item C that overlaps only B survives.
    if (suppressed[j]) continue;
    keep[j] = true;
    ++kept;
    for (size_t k = j + 1; k < count; ++k) {
      if (suppressed[k]) continue;
      const double r = ratio(j, k);
      // The comparison is strict, so an overlap equal to the threshold survives. The -1 returned
      // for disjoint pairs stays below any threshold of zero or more, and a NaN ratio suppresses
      // nothing.
      if (r > threshold) {
        suppressed[k] = true;
        absorb(j, k);
      }
    }
    // Tested after the inner loop, so the last kept item still absorbs its overlaps. Items not
    // reached by then keep a false flag, whether or not anything overlapped them.
    if (kept >= topN) break;
  }
  return keep;
}

}  // namespace

template <typename T>
T RotateBBoxArea(const RotateBBox<T>& box) {
  const T dx = box.x0 - box.x2;
  const T dy = box.y0 - box.y2;
  const T diagonal2 = dx * dx + dy * dy;
  // The circle whose diameter is the diagonal has area pi * diagonal2 / 4, and three quarters of
  // that is pi * diagonal2 * 3 / 16, hence the 0.0625. A diagonal of 4 gives 16 * pi * 3 / 16,
  // about 9.42. Corners 0 and 2 must be opposite ones.
  return static_cast<T>(static_cast<double>(diagonal2) * kPi8 * 3 * 0.0625);
}

template <typename T>
T getInterSectinArea_Circle(T x1, T y1, T r1, T x2, T y2, T r2) {
  const T dx = x1 - x2;
  const T dy = y1 - y2;
  const T d = std::sqrt(dx * dx + dy * dy);
  // Written as a negation so that a NaN distance also counts as no overlap.
  if (!(d < r1 + r2)) return 0;
  // Callers pass crossing circles only; a nested pair (or coincident
  // centres, where the formula divides by zero) overlaps by the smaller
  // circle.
  if (d <= std::fabs(r1 - r2)) {
    const T r = std::min(r1, r2);
    return static_cast<T>(M_PI) * r * r;
  }
  // alpha and beta are half the angles that the common chord spans at each centre, from the law of
  // cosines. Each circle contributes a segment of r * r * (2 * angle - sin(2 * angle)) / 2. Two
  // unit circles at distance 1 give angles of 60 degrees and a total of about 1.228.
  const T alpha = ClampedAcos((r1 * r1 + d * d - r2 * r2) / (2 * d * r1));
  const T beta = ClampedAcos((r2 * r2 + d * d - r1 * r1) / (2 * d * r2));
  const T area = r1 * r1 * (2 * alpha - std::sin(2 * alpha)) / 2 +
                 r2 * r2 * (2 * beta - std::sin(2 * beta)) / 2;
  if (std::isnan(area)) return 0;
  // Rounding can leave a tiny negative sum for circles that barely touch.
  return std::max(T(0), area);
}

// Replaces each box by the circle on its diagonal, centred midway between corners 0 and 2. The
// result carries the same three-quarter factor as RotateBBoxArea, so dividing one by the other
// gives a consistent ratio.
template <typename T>
T getApproximateInterSectionArea(const RotateBBox<T>& a, const RotateBBox<T>& b) {
  const T half = T(0.5);
  const T ax = a.x0 * half + a.x2 * half, ay = a.y0 * half + a.y2 * half;
  const T bx = b.x0 * half + b.x2 * half, by = b.y0 * half + b.y2 * half;
  const T r1 = std::sqrt((a.x0 - a.x2) * (a.x0 - a.x2) + (a.y0 - a.y2) * (a.y0 - a.y2)) / 2;
  const T r2 = std::sqrt((b.x0 - b.x2) * (b.x0 - b.x2) + (b.y0 - b.y2) * (b.y0 - b.y2)) / 2;
  const T d = std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
  // Must precede the containment tests: two point-sized boxes at the same place have d = r1 + r2 =
  // 0 and return 0 here, so nms treats them as disjoint and does not divide by their zero areas.
  if (d >= r1 + r2) return 0;
  // A contained circle overlaps by its whole box area, which makes the ratio to the smaller box 1.
  // Identical boxes end here as well.
  if (r1 >= d + r2) return RotateBBoxArea(b);
  if (r2 >= r1 + d) return RotateBBoxArea(a);
  return static_cast<T>(3 * 0.25 * getInterSectinArea_Circle(ax, ay, r1, bx, by, r2));
}

// Sorts boxes in place and, with accumulate, adds each suppressed score to its keeper. The sum
// does not alter the walk: the order was fixed by the original scores, so kept scores may no
// longer be descending afterwards.
template <typename T>
std::vector<bool> nms(std::vector<RotateBBox<T>>& boxes, T threshold, int topN,
                      bool accumulate) {
  if (boxes.empty()) return {};
  SortByScore(boxes, [](const RotateBBox<T>& b) { return b.score; });
  std::vector<T> areas(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) areas[i] = RotateBBoxArea(boxes[i]);
  return GreedyWalk(
      boxes.size(), threshold, topN,
      [&](size_t j, size_t k) -> double {
        const T inter = getApproximateInterSectionArea(boxes[j], boxes[k]);
        if (!(inter > 0)) return -1;
        // Dividing by the smaller area means that a small box inside a large one is suppressed
        // whichever of them scores higher.
        return inter / std::min(areas[k], areas[j]);
      },
      [&](size_t j, size_t k) {
        if (accumulate) boxes[j].score += boxes[k].score;
      });
}

// Works on its own copy, so an lvalue argument keeps its order and scores, and one vector may
// serve as both input and out, since the copy exists before out is cleared. Survivors arrive in
// order of their original score, with accumulated scores if requested. The result is true even for
// empty input.
template <typename T>
bool nms(std::vector<RotateBBox<T>> boxes, std::vector<RotateBBox<T>>& out, T threshold,
         int topN, bool accumulate) {
  out.clear();
  const std::vector<bool> keep = nms(boxes, threshold, topN, accumulate);
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (keep[i]) out.push_back(boxes[i]);
  }
  return true;
}

template <typename T>
std::vector<bool> nms(std::vector<BBox<T>>& boxes, T threshold, int topN, bool accumulate) {
  if (boxes.empty()) return {};
  SortByScore(boxes, [](const BBox<T>& b) { return b.score; });
  std::vector<T> areas(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    areas[i] = InclusiveArea(boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2);
  }
  return GreedyWalk(
      boxes.size(), threshold, topN,
      [&](size_t j, size_t k) -> double {
        const BBox<T>& a = boxes[j];
        const BBox<T>& b = boxes[k];
        const T inter = InclusiveIntersection(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2);
        if (!(inter > 0)) return -1;
        // Divides by the area of the later, lower-scoring box alone, unlike the other overloads,
        // which take the smaller of the two. A kept 10x10 box inside a later 20x20 one gives 100 /
        // 400 = 0.25 here, where they would give 1. GetNMSOverlap uses the same measure.
        return inter / areas[k];
      },
      [&](size_t j, size_t k) {
        if (accumulate) boxes[j].score += boxes[k].score;
      });
}

// Each candidate pairs a score with x1, y1, x2, y2 in its first four floats; further values are
// ignored but travel along in the sort.
template <typename T>
std::vector<bool> nms(std::vector<std::pair<T, std::vector<float>>>& candidates, T threshold,
                      int topN, bool accumulate) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!ENSURE_GE(candidates[i].second.size(), 4u,
                   " candidate " << i << " holds fewer than 4 coordinates")) {
      // One short candidate rejects the whole set: every flag is false and the vector is still
      // unsorted, with its scores untouched.
      return std::vector<bool>(candidates.size(), false);
    }
  }
  if (candidates.empty()) return {};
  SortByScore(candidates, [](const std::pair<T, std::vector<float>>& c) { return c.first; });
  std::vector<T> areas(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::vector<float>& c = candidates[i].second;
    areas[i] = InclusiveArea<T>(c[0], c[1], c[2], c[3]);
  }
  return GreedyWalk(
      candidates.size(), threshold, topN,
      [&](size_t j, size_t k) -> double {
        const std::vector<float>& a = candidates[j].second;
        const std::vector<float>& b = candidates[k].second;
        const T inter = InclusiveIntersection<T>(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
        if (!(inter > 0)) return -1;
        return inter / std::min(areas[j], areas[k]);
      },
      [&](size_t j, size_t k) {
        if (accumulate) candidates[j].first += candidates[k].first;
      });
}

namespace {
// Guards the layout shared by nms and bbox_voting below, score at index 0 and corners at 1 to 4.
// It has to run before the sort, which already reads index 0.
template <typename T>
bool BoxVectorsWhole(const std::vector<std::vector<T>>& boxes) {
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (!ENSURE_GE(boxes[i].size(), 5u, " box " << i << " holds fewer than 5 values")) {
      return false;
    }
  }
  return true;
}
}  // namespace

// Same suppression as the pair overload, with score and corners in a single vector. A false check
// returns all-false flags and leaves the boxes as they were.
template <typename T>
std::vector<bool> nms(std::vector<std::vector<T>>& boxes, T threshold, int topN,
                      bool accumulate) {
  if (!BoxVectorsWhole(boxes)) return std::vector<bool>(boxes.size(), false);
  if (boxes.empty()) return {};
  SortByScore(boxes, [](const std::vector<T>& b) { return b[0]; });
  std::vector<T> areas(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    areas[i] = InclusiveArea(boxes[i][1], boxes[i][2], boxes[i][3], boxes[i][4]);
  }
  return GreedyWalk(
      boxes.size(), threshold, topN,
      [&](size_t j, size_t k) -> double {
        const std::vector<T>& a = boxes[j];
        const std::vector<T>& b = boxes[k];
        const T inter = InclusiveIntersection(a[1], a[2], a[3], a[4], b[1], b[2], b[3], b[4]);
        if (!(inter > 0)) return -1;
        return inter / std::min(areas[j], areas[k]);
      },
      [&](size_t j, size_t k) {
        if (accumulate) boxes[j][0] += boxes[k][0];
      });
}

// Suppression in which a kept box takes the average position of the boxes it absorbs and the sum
// of their scores, instead of discarding them. It always changes the surviving boxes in place;
// there is no accumulate switch.
template <typename T>
std::vector<bool> bbox_voting(std::vector<std::vector<T>>& boxes, T threshold) {
  if (!BoxVectorsWhole(boxes)) return std::vector<bool>(boxes.size(), false);
  if (boxes.empty()) return {};
  SortByScore(boxes, [](const std::vector<T>& b) { return b[0]; });
  std::vector<T> areas(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    areas[i] = InclusiveArea(boxes[i][1], boxes[i][2], boxes[i][3], boxes[i][4]);
  }
  // Number of boxes averaged into each entry so far, counting the box itself.
  std::vector<int> votes(boxes.size(), 1);
  // The kept box's coordinates move as it absorbs boxes, and later overlaps
  // are measured against where it has moved to; its area stays the one it
  // started with.
  return GreedyWalk(
      boxes.size(), threshold, static_cast<int>(std::min<size_t>(boxes.size(), 0x7fffffff)),
      [&](size_t i, size_t j) -> double {
        const std::vector<T>& a = boxes[i];
        const std::vector<T>& b = boxes[j];
        const T inter = InclusiveIntersection(a[1], a[2], a[3], a[4], b[1], b[2], b[3], b[4]);
        if (!(inter > 0)) return -1;
        // Intersection over union, so a small box well inside a much larger one has a low ratio
        // and tends to survive, unlike in the nms overloads.
        return inter / (areas[j] + areas[i] - inter);
      },
      [&](size_t i, size_t j) {
        boxes[i][0] += boxes[j][0];
        const T n = static_cast<T>(votes[i]);
        // Running mean weighted by earlier votes: an x1 of 10 that absorbs 20 becomes (20 + 10 *
        // 1) / 2 = 15, and absorbing 30 next gives (30 + 15 * 2) / 3 = 20, the plain mean of the
        // three. The vote count must therefore rise only after all four coordinates are updated.
        for (int c = 1; c <= 4; ++c) boxes[i][c] = (boxes[j][c] + boxes[i][c] * n) / (n + 1);
        ++votes[i];
      });
}

template <typename T>
T GetArea(T x1, T y1, T x2, T y2) {
  const T w = x2 - x1 + 1;
  const T h = y2 - y1 + 1;
  // Checked separately because two negative sides of an inverted box would multiply to a positive
  // area.
  if (w <= 0 || h <= 0) return 0;
  return w * h;
}

template <typename T>
T GetArea(const std::vector<T>& box) {
  // The box starts with its corners at index 0, with no leading score as in the vectors nms takes.
  if (box.size() < 4) return 0;
  return GetArea(box[0], box[1], box[2], box[3]);
}

// Divides the intersection by the area of the first box, the second box or the union, depending on
// type. For (0, 0, 9, 9) and (5, 0, 14, 9) the intersection is 5 * 10 = 50: either single box
// gives 50 / 100 = 0.5, the union 50 / 150, about 0.33.
template <typename T>
T GetOverlap(T ax1, T ay1, T ax2, T ay2, T bx1, T by1, T bx2, T by2, OverlapType type) {
  const T inter = InclusiveIntersection(ax1, ay1, ax2, ay2, bx1, by1, bx2, by2);
  const T area_a = GetArea(ax1, ay1, ax2, ay2);
  const T area_b = GetArea(bx1, by1, bx2, by2);
  // A box without area leaves the quotient undefined; such boxes do not
  // overlap anything.
  T denominator;
  switch (type) {
    case OVERLAP_FIRST: denominator = area_a; break;
    case OVERLAP_SECOND: denominator = area_b; break;
    // OVERLAP_UNION lands here, as does any other value.
    default: denominator = area_a + area_b - inter; break;
  }
  if (!(denominator > 0)) return 0;
  return inter / denominator;
}

template <typename T>
T GetOverlap(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() < 4 || b.size() < 4) return 0;
  return GetOverlap(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], OVERLAP_UNION);
}

// Share of b that a covers, so swapping the arguments can change the result. Pass the kept box
// first to match the BBox suppression.
template <typename T>
T GetNMSOverlap(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() < 4 || b.size() < 4) return 0;
  return GetOverlap(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], OVERLAP_SECOND);
}

// Reads points as consecutive sets of n x, y pairs and emits one bounding box per set, in order.
void GetBBoxes(const std::vector<float>& points, int n, std::vector<std::vector<float>>& boxes) {
  boxes.clear();
  if (n <= 0) return;
  const size_t per_set = 2 * static_cast<size_t>(n);
  // Integer division drops an incomplete tail: 14 floats with n = 3 make two sets of 6 and leave 2
  // unread.
  const size_t sets = points.size() / per_set;
  boxes.reserve(sets);
  for (size_t s = 0; s < sets; ++s) {
    const float* p = points.data() + s * per_set;
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    bool any = false;
    for (int i = 0; i < n; ++i) {
      const float x = p[2 * i], y = p[2 * i + 1];
      // A point with -1 in either coordinate counts as absent and is skipped whole. The negated
      // form skips a NaN coordinate too.
      if (!(std::fabs(x + 1) > 1e-9f && std::fabs(y + 1) > 1e-9f)) continue;
      // The first usable point seeds all four bounds; starting from the zeros would stretch the
      // box to the origin.
      if (!any) {
        xmin = xmax = x;
        ymin = ymax = y;
        any = true;
      } else {
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
      }
    }
    if (any) {
      boxes.push_back({xmin, ymin, xmax, ymax});
    } else {
      // A set without usable points still gets an entry, so that box s keeps matching set s.
      boxes.push_back({-1.f, -1.f, -1.f, -1.f});
    }
  }
}

void GetBBoxStandardScale(const std::vector<float>& points, int n, int standard,
                          std::vector<float>& scales) {
  scales.clear();
  std::vector<std::vector<float>> boxes;
  GetBBoxes(points, n, boxes);
  for (const std::vector<float>& b : boxes) {
    // Recognises the placeholder box. A real box cannot match, because GetBBoxes skips points
    // whose x is -1, so its xmin never equals that value.
    if (b[0] == -1.f) {
      scales.push_back(1.0f);
      continue;
    }
    const float w = b[2] - b[0];
    const float h = b[3] - b[1];
    // Factor that brings the box diagonal to the standard length: a 30 by 40 box has diagonal 50,
    // so a standard of 100 gives 2. The sides are plain differences here, without the inclusive +
    // 1.
    scales.push_back(static_cast<float>(standard) / std::sqrt(w * w + h * h));
  }
}

void GetAllBBoxStandardScale(const std::vector<std::pair<std::string, std::vector<float>>>& items,
                             int n, int standard, std::vector<std::vector<float>>& scales) {
  // Clears earlier results and gives each item its own row, so scales[i] belongs to items[i]; the
  // strings are not used.
  scales.assign(items.size(), {});
  for (size_t i = 0; i < items.size(); ++i) {
    GetBBoxStandardScale(items[i].second, n, standard, scales[i]);
  }
}

// The template bodies live in this source file, so other sources can link only against the types
// instantiated here. A new public template needs a line in this list, and a new element type
// another use of the macro.
#define VYZEL_INSTANTIATE_BBOX_UTIL(T)                                                        \
  template T RotateBBoxArea<T>(const RotateBBox<T>&);                                         \
  template T getInterSectinArea_Circle<T>(T, T, T, T, T, T);                                  \
  template T getApproximateInterSectionArea<T>(const RotateBBox<T>&, const RotateBBox<T>&);   \
  template std::vector<bool> nms<T>(std::vector<RotateBBox<T>>&, T, int, bool);               \
  template bool nms<T>(std::vector<RotateBBox<T>>, std::vector<RotateBBox<T>>&, T, int, bool); \
  template std::vector<bool> nms<T>(std::vector<BBox<T>>&, T, int, bool);                     \
  template std::vector<bool> nms<T>(std::vector<std::pair<T, std::vector<float>>>&, T, int,   \
                                    bool);                                                    \
  template std::vector<bool> nms<T>(std::vector<std::vector<T>>&, T, int, bool);              \
  template std::vector<bool> bbox_voting<T>(std::vector<std::vector<T>>&, T);                 \
  template T GetArea<T>(const std::vector<T>&);                                               \
  template T GetArea<T>(T, T, T, T);                                                          \
  template T GetOverlap<T>(const std::vector<T>&, const std::vector<T>&);                     \
  template T GetOverlap<T>(T, T, T, T, T, T, T, T, OverlapType);                              \
  template T GetNMSOverlap<T>(const std::vector<T>&, const std::vector<T>&)

VYZEL_INSTANTIATE_BBOX_UTIL(float);
VYZEL_INSTANTIATE_BBOX_UTIL(double);

}  // namespace caffe
