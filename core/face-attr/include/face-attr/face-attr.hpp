// Face attributes for the host: a process-wide pool of attribute networks
// (gface_attribute_box), its initialiser, and the prediction functions in a
// C form (raw pixels and int landmarks) and in image-object forms.
//
// The pool is filled once, from one enciphered model file that every
// instance is built from; instance 0 serves the forms without an index. An
// instance serves one thread at a time: callers on several threads use
// different indexes.
#ifndef VYZEL_FACE_ATTR_FACE_ATTR_HPP_
#define VYZEL_FACE_ATTR_FACE_ATTR_HPP_

#include <vector>

#include "face_attribute.hpp"
#include "mcv.hpp"
#include "utils/object_box.hpp"

// Raw pixel formats of AttributeAt.
constexpr int kAttrFormatRGBA = 24;  // 8-bit R, G, B, A; converted to BGR
constexpr int kAttrFormatBGR = 16;   // 8-bit B, G, R; used in place, not copied

extern conc::ObjectBox<FaceObjectProxy<FaceAttributeCNN>> gface_attribute_box;

extern "C" {

// Fills the pool with n instances from the enciphered model file at `path`,
// unless it already holds entries (the file is then not read). A file that
// is missing or cannot be deciphered leaves the pool empty, so a later call
// may fill it. Returns 0.
int FaceAttributeModelInitN(int n, const char* path);

// Predicts on pool instance `index` the attributes of the face whose
// `valueCount` landmark ints (x, y interleaved; 72 points) are given, on a
// rows x cols image of `format` (kAttrFormatRGBA or kAttrFormatBGR, rows
// packed without gaps), and copies fields value, class1 and class2 into
// *out; every other field of *out keeps the caller's value. *out is left
// untouched when nothing was predicted: no instance at `index`, another
// format, a null buffer, a size that is not positive or overflows, or a
// face the network refuses (see face_attribute.hpp).
void AttributeAt(int index, unsigned char* pixels, int rows, int cols, int format,
                 int* landmarks, int valueCount, Attrs* out);
// AttributeAt on instance 0.
void Attribute(unsigned char* pixels, int rows, int cols, int format, int* landmarks,
               int valueCount, Attrs* out);

}  // extern "C"

// FaceAttributeModelInitN(1, path).
int FaceAttributeModelInit(const char* path);

// Predicts on instance `index` into `out` (every field the prediction
// writes). False, `out` untouched, when the pool has no instance there or
// nothing was predicted.
bool AttributeAt(int index, const mcv::Mat& bgr, const std::vector<float>& landmarks, Attrs& out);

// Writes "nShapeNum = <count>" to standard error, then appends one record
// per shape, predicted on instance 0, to `out` (which is not cleared). The
// reserved fields of an appended record are 0; a shape that cannot be
// predicted appends a record with both classes -1 and all values 0, so that
// records stay in step with shapes. An empty pool appends nothing. Returns
// the number of shapes predicted.
int Attribute_det(const mcv::Mat& bgr, const std::vector<std::vector<float>>& shapes,
                  std::vector<Attrs>& out);
// The same from an RGBA buffer of rows x cols pixels converted by getBGRImg
// (`format` is its type); a buffer it refuses makes every shape fail.
int Attribute_det(unsigned char* rgba, int rows, int cols, int format,
                  const std::vector<std::vector<float>>& shapes, std::vector<Attrs>& out);

#endif  // VYZEL_FACE_ATTR_FACE_ATTR_HPP_
