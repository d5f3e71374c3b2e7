#include "fd_group.hpp"

#include <algorithm>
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

int ifdNewForest(PartitionNode** o_nodes, int32_t n) {
  const int rc = fdMallocT(o_nodes, sizeof(PartitionNode) * static_cast<size_t>(n));
  if (rc != FD_OK) return rc;
  for (int32_t k = 0; k < n; ++k) (*o_nodes)[k] = PartitionNode{k, 0};
  return FD_OK;
}

void ifdUnite(PartitionNode* nodes, int32_t j, int32_t k) {
  const int32_t rj = ifdFindRoot(nodes, j);
  const int32_t rk = ifdFindRoot(nodes, k);
  if (rj == rk) return;
  if (nodes[rj].rank > nodes[rk].rank) {
    nodes[rk].parent = rj;
  } else {
    nodes[rj].parent = rk;
    if (nodes[rj].rank == nodes[rk].rank) ++nodes[rk].rank;
  }
}

// Elements in order: the first one of each class gives its root the next
// class number (the rank, no longer needed, holds it as -1 - class). The
// classes are the forest's trees, so the labels do not depend on the order
// in which pairs were joined.
void ifdNumberClasses(PartitionNode* nodes, int32_t n, int32_t* o_labels, int32_t* o_classCount) {
  int32_t classes = 0;
  for (int32_t k = 0; k < n; ++k) {
    PartitionNode& root = nodes[ifdFindRoot(nodes, k)];
    if (root.rank >= 0) root.rank = -1 - classes++;
    o_labels[k] = -1 - root.rank;
  }
  *o_classCount = classes;
}

int64_t ifdFloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// A hit filed under its width and a band of rows: hits of one width are
// one pyramid level's, so the scan's hits come in a few widths.
struct RowEntry {
  int32_t widthClass;
  int64_t row;
  int32_t x, y;
  int32_t index;
};

bool ifdRowBefore(const RowEntry& a, const RowEntry& b) {
  if (a.widthClass != b.widthClass) return a.widthClass < b.widthClass;
  if (a.row != b.row) return a.row < b.row;
  if (a.x != b.x) return a.x < b.x;
  return a.index < b.index;
}

// How far a hit reaches to its partners of a width at least its own: a
// quarter of that width (the larger one), none below zero.
int64_t ifdReach(int32_t width) { return width > 0 ? width / 4 : 0; }

// The classes of ifdIsEqualFace over the hits, as FDArray_Partition finds
// them, without comparing every pair: a large image's scan gives tens of
// thousands of hits, and each is within reach of a few dozen. A hit looks
// for partners among the widths from its own up (the narrower one of a
// pair finds it; one width's pairs once, from the earlier hit) in the rows
// of a band one reach high, by position along each row.
int ifdPartitionFaces(const FDArray* i_hits, int32_t* o_labels, int32_t* o_classCount) {
  const int32_t n = FDArray_GetCount(i_hits);
  *o_classCount = 0;
  if (n == 0) return FD_OK;
  const size_t count = static_cast<size_t>(n);
  PartitionNode* nodes = nullptr;
  int32_t* widths = nullptr;
  RowEntry* rows = nullptr;
  int32_t* firstRow = nullptr;
  int rc = ifdNewForest(&nodes, n);
  if (rc == FD_OK) rc = fdMallocT(&widths, sizeof(int32_t) * count);
  if (rc == FD_OK) rc = fdMallocT(&rows, sizeof(RowEntry) * count);
  if (rc == FD_OK) rc = fdMallocT(&firstRow, sizeof(int32_t) * (count + 1));
  if (rc == FD_OK) {
    auto hit = [&](int32_t k) { return static_cast<const FDHit*>(FDArray_GetAt(i_hits, k)); };
    for (int32_t k = 0; k < n; ++k) widths[k] = hit(k)->width;
    std::sort(widths, widths + n);
    const int32_t classes = static_cast<int32_t>(std::unique(widths, widths + n) - widths);
    auto classOf = [&](int32_t width) {
      return static_cast<int32_t>(std::lower_bound(widths, widths + classes, width) - widths);
    };
    for (int32_t k = 0; k < n; ++k) {
      const FDHit* h = hit(k);
      const int32_t c = classOf(h->width);
      rows[k] = RowEntry{c, ifdFloorDiv(h->y, ifdReach(widths[c]) + 1), h->x, h->y, k};
    }
    std::sort(rows, rows + n, ifdRowBefore);
    for (int32_t c = 0, e = 0; c <= classes; ++c) {
      while (e < n && rows[e].widthClass < c) ++e;
      firstRow[c] = e;
    }
    for (int32_t j = 0; j < n; ++j) {
      const FDHit* p = hit(j);
      // Partners are at most 1 / (1 - 1228 / 4096) < 1.43 times as wide.
      const int64_t widest = 2 * static_cast<int64_t>(p->width > 0 ? p->width : 0) + 1;
      for (int32_t c = classOf(p->width); c < classes && widths[c] <= widest; ++c) {
        const bool ownWidth = widths[c] == p->width;
        const int64_t reach = ifdReach(widths[c]);
        const RowEntry* first = rows + firstRow[c];
        const RowEntry* last = rows + firstRow[c + 1];
        const int64_t x0 = p->x - reach, x1 = p->x + reach;
        for (int64_t row = ifdFloorDiv(p->y - reach, reach + 1); row <= ifdFloorDiv(p->y + reach, reach + 1);
             ++row) {
          const RowEntry from{c, row, static_cast<int32_t>(x0 < INT32_MIN ? INT32_MIN : x0), 0, -1};
          for (const RowEntry* e = std::lower_bound(first, last, from, ifdRowBefore);
               e != last && e->row == row && e->x <= x1; ++e) {
            if (ownWidth ? e->index <= j : e->index == j) continue;
            const int64_t dy = static_cast<int64_t>(e->y) - p->y;
            if (dy < -reach || dy > reach) continue;
            if (ifdIsEqualFace(p, hit(e->index))) ifdUnite(nodes, j, e->index);
          }
        }
      }
    }
    ifdNumberClasses(nodes, n, o_labels, o_classCount);
  }
  fdFreeT(&firstRow);
  fdFreeT(&rows);
  fdFreeT(&widths);
  fdFreeT(&nodes);
  return rc;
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

// Finds, for one group, the groups a pass must weigh against it, in index
// order as the passes run: the groups whose boxes overlap it, and those of
// area 2 or less, which the cover rule lets act without any overlap. A
// large image gives thousands of groups, each overlapping a few.
//
// Boxes are filed by size band (the largest side in [2^k, 2^(k+1))) in
// cells of 2^(k+1) by their top-left corner, so a box overlapping another
// starts less than one cell before it.
struct OverlapIndex {
  struct Entry {
    int32_t band;
    int64_t cy, cx;
    int32_t index;
  };
  static constexpr int kBands = 64;

  Entry* entries = nullptr;
  int32_t entryCount = 0;
  int32_t bandFirst[kBands + 1] = {};
  int32_t* tiny = nullptr;  // area 2 or less, in index order
  int32_t tinyCount = 0;
  int32_t* found = nullptr;
  int32_t groupCount = 0;

  static bool Before(const Entry& a, const Entry& b) {
    if (a.band != b.band) return a.band < b.band;
    if (a.cy != b.cy) return a.cy < b.cy;
    if (a.cx != b.cx) return a.cx < b.cx;
    return a.index < b.index;
  }
  static bool Tiny(const Group& g) { return ifdArea(g) <= 2; }
  static bool Boxed(const Group& g) { return g.width > 0 && g.height > 0; }
  static int32_t BandOf(const Group& g) {
    const int64_t side = g.width > g.height ? g.width : g.height;
    int32_t k = 0;
    while (k + 1 < kBands - 1 && (side >> (k + 1)) != 0) ++k;
    return k;
  }
  static int64_t CellOf(int32_t band) { return int64_t{2} << band; }

  int Build(const Group* groups, int32_t n) {
    groupCount = n;
    if (n == 0) return FD_OK;
    const size_t count = static_cast<size_t>(n);
    int rc = fdMallocT(&entries, sizeof(Entry) * count);
    if (rc == FD_OK) rc = fdMallocT(&tiny, sizeof(int32_t) * count);
    if (rc == FD_OK) rc = fdMallocT(&found, sizeof(int32_t) * count);
    if (rc != FD_OK) return rc;
    for (int32_t k = 0; k < n; ++k) {
      const Group& g = groups[k];
      if (Tiny(g)) {
        tiny[tinyCount++] = k;
      } else if (Boxed(g)) {
        const int32_t band = BandOf(g);
        const int64_t cell = CellOf(band);
        entries[entryCount++] = Entry{band, ifdFloorDiv(g.y, cell), ifdFloorDiv(g.x, cell), k};
      }
      // Any other box has a side of zero or less: it overlaps nothing and
      // its area is above 2, so only tiny groups can act on it.
    }
    std::sort(entries, entries + entryCount, Before);
    for (int32_t b = 0, e = 0; b <= kBands; ++b) {
      while (e < entryCount && entries[e].band < b) ++e;
      bandFirst[b] = e;
    }
    return FD_OK;
  }

  // Fills found with the candidates for group a (a itself left out) and
  // returns their number.
  int32_t Find(const Group* groups, int32_t a) {
    const Group& A = groups[a];
    int32_t n = 0;
    if (Tiny(A)) {
      for (int32_t k = 0; k < groupCount; ++k)
        if (k != a) found[n++] = k;
      return n;
    }
    for (int32_t i = 0; i < tinyCount; ++i) found[n++] = tiny[i];
    if (!Boxed(A)) return n;
    for (int32_t band = 0; band < kBands; ++band) {
      const Entry* first = entries + bandFirst[band];
      const Entry* last = entries + bandFirst[band + 1];
      if (first == last) continue;
      const int64_t cell = CellOf(band);
      const int64_t cx0 = ifdFloorDiv(A.x - cell + 1, cell), cx1 = ifdFloorDiv(A.x + A.width - 1, cell);
      const int64_t cy0 = ifdFloorDiv(A.y - cell + 1, cell), cy1 = ifdFloorDiv(A.y + A.height - 1, cell);
      auto take = [&](const Entry& e) {
        if (e.index != a && ifdIntersection(A, groups[e.index]) > 0) found[n++] = e.index;
      };
      if (cy1 - cy0 >= last - first) {  // more rows of cells than boxes
        for (const Entry* e = first; e != last; ++e)
          if (e->cy >= cy0 && e->cy <= cy1 && e->cx >= cx0 && e->cx <= cx1) take(*e);
        continue;
      }
      for (int64_t cy = cy0; cy <= cy1; ++cy) {
        for (const Entry* e = std::lower_bound(first, last, Entry{band, cy, cx0, -1}, Before);
             e != last && e->cy == cy && e->cx <= cx1; ++e)
          take(*e);
      }
    }
    std::sort(found, found + n);
    return n;
  }

  void Release() {
    fdFreeT(&found);
    fdFreeT(&tiny);
    fdFreeT(&entries);
  }
};

}  // namespace

int FDArray_Partition(const FDArray* i_arr, int32_t* o_labels, int32_t* o_classCount,
                      FDEqualFn i_isEqual) {
  if (i_arr == nullptr || o_classCount == nullptr || i_isEqual == nullptr) return FD_ERR_ARG;
  const int32_t n = FDArray_GetCount(i_arr);
  *o_classCount = 0;
  if (n == 0) return FD_OK;
  if (o_labels == nullptr) return FD_ERR_ARG;
  PartitionNode* nodes = nullptr;
  const int rc = ifdNewForest(&nodes, n);
  if (rc != FD_OK) return rc;
  for (int32_t j = 0; j < n; ++j) {
    const void* a = FDArray_GetAt(i_arr, j);
    for (int32_t k = 0; k < n; ++k)
      if (j != k && i_isEqual(a, FDArray_GetAt(i_arr, k))) ifdUnite(nodes, j, k);
  }
  ifdNumberClasses(nodes, n, o_labels, o_classCount);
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
  rc = ifdPartitionFaces(io_hits, labels, &classes);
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

  OverlapIndex index;
  rc = index.Build(groups, classes);
  if (rc != FD_OK) {
    index.Release();
    fdFreeT(&groups);
    return rc;
  }
  // Pass 1: frontal groups first.
  for (int32_t a = 0; a < classes; ++a) {
    Group& A = groups[a];
    if (A.suppressed || A.view != 1) continue;
    const int32_t found = index.Find(groups, a);
    for (int32_t i = 0; i < found; ++i) {
      Group& B = groups[index.found[i]];
      if (B.suppressed || B.view == 1) continue;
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
    const int32_t found = index.Find(groups, a);
    for (int32_t i = 0; i < found; ++i) {
      Group& B = groups[index.found[i]];
      if (B.suppressed) continue;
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
  index.Release();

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
