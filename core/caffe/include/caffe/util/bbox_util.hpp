// Box utilities of the face detectors: rotated boxes with their
// circle-approximated overlap and greedy non-maximum suppression, the same
// suppression for axis-aligned boxes, box voting, overlap measures and the
// bounding boxes of landmark sets.
//
// Every routine is a template over the coordinate type and exists for float
// and double. Suppressions sort stably by descending score, so boxes of
// equal score keep their input order, and suppress a later box only when
// its overlap is strictly above the threshold. The keep flags they return
// are indexed in the sorted order.
//
// The dense-box detector's boxes are rotated squares; their overlap is not
// clipped as polygons but approximated from the circles that circumscribe
// them (three quarters of the circle and lens areas, which is close to the
// squares' own areas and costs three square roots per pair).
#ifndef CAFFE_UTIL_BBOX_UTIL_HPP_
#define CAFFE_UTIL_BBOX_UTIL_HPP_

#include <string>
#include <utility>
#include <vector>

namespace caffe {

// Score and four corners in order around the box; corners 0 and 2 are a
// diagonal, and only they enter areas and overlaps.
template <typename T>
struct RotateBBox {
  T score = 0;
  T x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;

  static bool greater(const RotateBBox& a, const RotateBBox& b) { return a.score > b.score; }
};

// An axis-aligned box whose corners are inclusive pixel positions.
template <typename T>
struct BBox {
  T score = 0;
  T x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  static bool greater(const BBox& a, const BBox& b) { return a.score > b.score; }
};

enum OverlapType {
  OVERLAP_UNION = 0,   // intersection over union
  OVERLAP_FIRST = 1,   // intersection over the first box's area
  OVERLAP_SECOND = 2,  // intersection over the second box's area
};

// A candidate is a score with [x1, y1, x2, y2]; a box vector is
// [score, x1, y1, x2, y2]. These comparators are "greater or equal", as
// callers outside may use them; the suppressions themselves sort by strict
// descending score, since a non-strict comparator is no ordering a sort may
// be given.
template <typename T>
bool compareCandidate(const std::pair<T, std::vector<float>>& a,
                      const std::pair<T, std::vector<float>>& b) {
  return a.first >= b.first;
}
template <typename T>
bool compareCandidate_v2(const std::vector<T>& a, const std::vector<T>& b) {
  return a[0] >= b[0];
}

// Three quarters of the area of the circle whose diameter is the box's
// diagonal from corner 0 to corner 2.
template <typename T>
T RotateBBoxArea(const RotateBBox<T>& box);

// The area in which two circles overlap; 0 for circles apart, the smaller
// circle's area for one inside the other.
template <typename T>
T getInterSectinArea_Circle(T x1, T y1, T r1, T x2, T y2, T r2);

// Approximate intersection area of two rotated boxes, through their
// circumscribed circles.
template <typename T>
T getApproximateInterSectionArea(const RotateBBox<T>& a, const RotateBBox<T>& b);

// Rotated-box suppression: sorts `boxes` in place and returns the keep
// flags. A kept box j suppresses a later box k when their intersection is
// positive and above `threshold` times the smaller of the two areas; with
// `accumulate`, k's score is added to j's. The walk ends once topN boxes
// are kept; topN <= 0 keeps nothing.
template <typename T>
std::vector<bool> nms(std::vector<RotateBBox<T>>& boxes, T threshold, int topN,
                      bool accumulate);
// The same on a copy; `out` is replaced by the kept boxes, highest score
// first. Returns true.
template <typename T>
bool nms(std::vector<RotateBBox<T>> boxes, std::vector<RotateBBox<T>>& out, T threshold,
         int topN, bool accumulate);

// Axis-aligned suppressions. Overlap of kept box j and later box k: over
// k's area for BBox, over the smaller area for candidates and box vectors.
// A candidate with fewer than 4 coordinates, or a box vector with fewer
// than 5 values, makes the routine keep nothing (after an ERROR line).
template <typename T>
std::vector<bool> nms(std::vector<BBox<T>>& boxes, T threshold, int topN, bool accumulate);
template <typename T>
std::vector<bool> nms(std::vector<std::pair<T, std::vector<float>>>& candidates, T threshold,
                      int topN, bool accumulate);
template <typename T>
std::vector<bool> nms(std::vector<std::vector<T>>& boxes, T threshold, int topN,
                      bool accumulate);

// Box voting over box vectors: every box that a kept box absorbs (overlap
// over union above `threshold`) adds its score to the kept box and pulls its
// coordinates towards its own, as a running mean of the absorbed boxes.
template <typename T>
std::vector<bool> bbox_voting(std::vector<std::vector<T>>& boxes, T threshold);

// Inclusive pixel area of [x1, y1, x2, y2]; 0 when either side is empty
// (or the vector holds fewer than 4 values).
template <typename T>
T GetArea(const std::vector<T>& box);
template <typename T>
T GetArea(T x1, T y1, T x2, T y2);

// Intersection over union of two boxes [x1, y1, x2, y2] (0 for a vector of
// fewer than 4 values or boxes without area).
template <typename T>
T GetOverlap(const std::vector<T>& a, const std::vector<T>& b);
template <typename T>
T GetOverlap(T ax1, T ay1, T ax2, T ay2, T bx1, T by1, T bx2, T by2, OverlapType type);
// Intersection over b's area.
template <typename T>
T GetNMSOverlap(const std::vector<T>& a, const std::vector<T>& b);

// `points` holds consecutive sets of n points, x then y. Each set gives
// [xmin, ymin, xmax, ymax] over its points whose coordinates both differ
// from -1, the mark of a missing point, or [-1, -1, -1, -1] when it has
// none. n <= 0 finds no sets.
void GetBBoxes(const std::vector<float>& points, int n, std::vector<std::vector<float>>& boxes);
// One scale per set: standard / (diagonal of its box), 1.0 for a set
// without points.
void GetBBoxStandardScale(const std::vector<float>& points, int n, int standard,
                          std::vector<float>& scales);
void GetAllBBoxStandardScale(const std::vector<std::pair<std::string, std::vector<float>>>& items,
                             int n, int standard, std::vector<std::vector<float>>& scales);

}  // namespace caffe

#endif  // CAFFE_UTIL_BBOX_UTIL_HPP_
