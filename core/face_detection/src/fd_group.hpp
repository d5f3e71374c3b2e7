// Merging the window scan's overlapping hits into one face per group.
#ifndef VYZEL_FACE_DETECTION_FD_GROUP_HPP_
#define VYZEL_FACE_DETECTION_FD_GROUP_HPP_

#include <cstdint>

#include "fd_memory.hpp"

typedef int (*FDEqualFn)(const void* a, const void* b);

// Labels every element with its equivalence class (a disjoint-set forest
// with union by rank and path compression); classes are numbered from 0 in
// the order of their first element. o_labels holds the array's count.
int FDArray_Partition(const FDArray* i_arr, int32_t* o_labels, int32_t* o_classCount,
                      FDEqualFn i_isEqual);

// 1 when two hits (FDHit) belong to one face: the same view family, angles
// within 30 degrees, positions within a quarter and widths within 30 % of
// the larger width.
int ifdIsEqualFace(const void* a, const void* b);

// Replaces the hits by the averaged groups that survive the overlap passes;
// groups of a single hit are dropped.
int fdGroupDetection(FDArray* io_hits);

#endif  // VYZEL_FACE_DETECTION_FD_GROUP_HPP_
