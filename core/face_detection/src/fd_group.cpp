#include "fd_group.hpp"

#include <cstdlib>

namespace {

struct PartitionNode {
  int32_t parent;
  int32_t rank;
};

int32_t ifdFindRoot(PartitionNode* nodes, int32_t k) {
  int32_t root = k;
  while (nodes[root].parent != root) root = nodes[root].parent;
  while (nodes[k].parent != root) {  // compress the path
    const int32_t next = nodes[k].parent;
    nodes[k].parent = root;
    k = next;
  }
  return root;
}

constexpr int kVoteBits = 10;

// Sums are kept in 64 bits: thousands of hits of a large image add up.
struct Group {
  int64_t x, y, width, height;
  int32_t view;
  int64_t angle;
  int32_t score;
  int32_t count;
  int32_t suppressed;
  int32_t votes[kVoteBits];
};

int64_t ifdArea(const Group& g) { return g.width * g.height; }

int64_t ifdIntersection(const Group& a, const Group& b) {
  const int64_t x0 = a.x > b.x ? a.x : b.x;
  const int64_t y0 = a.y > b.y ? a.y : b.y;
  const int64_t x1 = (a.x + a.width) < (b.x + b.width) ? a.x + a.width : b.x + b.width;
  const int64_t y1 = (a.y + a.height) < (b.y + b.height) ? a.y + a.height : b.y + b.height;
  return (x1 > x0 && y1 > y0) ? (x1 - x0) * (y1 - y0) : 0;
}

// I >= 0.45 x area, as 1843/4096 with truncation; large areas are compared
// in units of 1024 pixels, as the fixed-point rule has it.
bool ifdCovers(int64_t inter, int64_t area) {
  if (area > 524288) {
    inter >>= 10;
    area >>= 10;
  }
  return inter >= area * 1843 / 4096;
}

int32_t ifdLowestBit(int32_t view) {
  for (int b = 0; b < kVoteBits; ++b)
    if (view & (1 << b)) return b;
  return -1;
}

}  // namespace

int FDArray_Partition(const FDArray* i_arr, int32_t* o_labels, int32_t* o_classCount,
                      FDEqualFn i_isEqual) {
  if (i_arr == nullptr || o_classCount == nullptr || i_isEqual == nullptr) return FD_ERR_ARG;
  const int32_t n = FDArray_GetCount(i_arr);
  *o_classCount = 0;
  if (n == 0) return FD_OK;
  if (o_labels == nullptr) return FD_ERR_ARG;
  PartitionNode* nodes = nullptr;
  const int rc = fdMallocT(&nodes, sizeof(PartitionNode) * static_cast<size_t>(n));
  if (rc != FD_OK) return rc;
  for (int32_t k = 0; k < n; ++k) nodes[k] = PartitionNode{k, 0};
  for (int32_t j = 0; j < n; ++j) {
    const void* a = FDArray_GetAt(i_arr, j);
    for (int32_t k = 0; k < n; ++k) {
      if (j == k || !i_isEqual(a, FDArray_GetAt(i_arr, k))) continue;
      const int32_t rj = ifdFindRoot(nodes, j);
      const int32_t rk = ifdFindRoot(nodes, k);
      if (rj == rk) continue;
      if (nodes[rj].rank > nodes[rk].rank) {
        nodes[rk].parent = rj;
      } else {
        nodes[rj].parent = rk;
        if (nodes[rj].rank == nodes[rk].rank) ++nodes[rk].rank;
      }
      ifdFindRoot(nodes, j);
      ifdFindRoot(nodes, k);
    }
  }
  // Elements in order: the first one of each class gives its root the next
  // class number (the rank, no longer needed, holds it as -1 - class).
  int32_t classes = 0;
  for (int32_t k = 0; k < n; ++k) {
    PartitionNode& root = nodes[ifdFindRoot(nodes, k)];
    if (root.rank >= 0) root.rank = -1 - classes++;
    o_labels[k] = -1 - root.rank;
  }
  *o_classCount = classes;
  fdFreeT(&nodes);
  return FD_OK;
}

int ifdIsEqualFace(const void* a, const void* b) {
  const FDHit& p = *static_cast<const FDHit*>(a);
  const FDHit& q = *static_cast<const FDHit*>(b);
  const int32_t views = p.view | q.view;
  const bool sameFamily = p.view == q.view || (views == (4 | 16) && p.view != q.view) ||
                          (views == (2 | 8) && p.view != q.view);
  if (!sameFamily) return 0;
  if (std::llabs(static_cast<int64_t>(p.angle) - q.angle) > 30) return 0;
  const int64_t m = p.width > q.width ? p.width : q.width;
  const int64_t n = p.width > q.width ? q.width : p.width;
  if (std::llabs(static_cast<int64_t>(q.x) - p.x) > m / 4) return 0;
  if (std::llabs(static_cast<int64_t>(q.y) - p.y) > m / 4) return 0;
  return (m - n <= m * 1228 / 4096) ? 1 : 0;
}

int fdGroupDetection(FDArray* io_hits) {
  if (io_hits == nullptr) return FD_ERR_ARG;
  const int32_t n = FDArray_GetCount(io_hits);
  if (n == 0) return FD_OK;
  int32_t* labels = nullptr;
  int rc = fdMallocT(&labels, sizeof(int32_t) * static_cast<size_t>(n));
  if (rc != FD_OK) return rc;
  int32_t classes = 0;
  rc = FDArray_Partition(io_hits, labels, &classes, &ifdIsEqualFace);
  Group* groups = nullptr;
  if (rc == FD_OK) rc = fdMallocT(&groups, sizeof(Group) * static_cast<size_t>(classes));
  if (rc != FD_OK) {
    fdFreeT(&labels);
    return rc;
  }

  for (int32_t k = 0; k < n; ++k) {
    const FDHit& h = *static_cast<const FDHit*>(FDArray_GetAt(io_hits, k));
    Group& g = groups[labels[k]];
    if (g.count == 0) {
      g.x = h.x, g.y = h.y, g.width = h.width, g.height = h.height;
      g.view = h.view, g.angle = h.angle, g.score = h.score;
    } else {
      g.x += h.x, g.y += h.y, g.width += h.width, g.height += h.height;
      g.angle += h.angle;
      if (h.score > g.score) g.score = h.score;
    }
    const int32_t bit = ifdLowestBit(h.view);
    if (bit >= 0) ++g.votes[bit];
    ++g.count;
  }
  fdFreeT(&labels);

  for (int32_t c = 0; c < classes; ++c) {
    Group& g = groups[c];
    if (g.count > 1) {
      g.x /= g.count, g.y /= g.count, g.width /= g.count, g.height /= g.count;
      g.angle /= g.count;
    }
    int best = 0;
    for (int b = 1; b < kVoteBits; ++b)
      if (g.votes[b] > g.votes[best]) best = b;
    g.view = 1 << best;
  }

  // Pass 1: frontal groups first.
  for (int32_t a = 0; a < classes; ++a) {
    Group& A = groups[a];
    if (A.suppressed || A.view != 1) continue;
    for (int32_t b = 0; b < classes; ++b) {
      Group& B = groups[b];
      if (b == a || B.suppressed || B.view == 1) continue;
      const int64_t inter = ifdIntersection(A, B);
      const int64_t areaA = ifdArea(A), areaB = ifdArea(B);
      const int64_t small = areaA < areaB ? areaA : areaB;
      const int64_t large = areaA < areaB ? areaB : areaA;
      if (ifdCovers(inter, small) && ifdCovers(inter, large) &&
          (2 * static_cast<int64_t>(A.count) > B.count || A.score > B.score)) {
        B.suppressed = 1;
        A.count += B.count;
      }
    }
  }
  // Pass 2: all views, by the number of hits.
  for (int32_t a = 0; a < classes; ++a) {
    Group& A = groups[a];
    if (A.suppressed) continue;
    for (int32_t b = 0; b < classes; ++b) {
      Group& B = groups[b];
      if (b == a || B.suppressed) continue;
      const int64_t inter = ifdIntersection(A, B);
      const int64_t areaA = ifdArea(A), areaB = ifdArea(B);
      const int64_t small = areaA < areaB ? areaA : areaB;
      const int64_t large = areaA < areaB ? areaB : areaA;
      if (ifdCovers(inter, small) &&
          (A.count > B.count || (A.count == B.count && A.score > B.score))) {
        B.suppressed = 1;
        if (ifdCovers(inter, large)) A.count += B.count;
      }
    }
  }

  FDArray_Clear(io_hits);
  for (int32_t c = 0; c < classes && rc == FD_OK; ++c) {
    const Group& g = groups[c];
    if (g.suppressed || g.count <= 1) continue;
    const FDHit h = {static_cast<int32_t>(g.x),     static_cast<int32_t>(g.y),
                     static_cast<int32_t>(g.width), static_cast<int32_t>(g.height),
                     g.view,                        static_cast<int32_t>(g.angle),
                     g.score};
    rc = FDArray_Append(io_hits, &h);
  }
  fdFreeT(&groups);
  return rc;
}
