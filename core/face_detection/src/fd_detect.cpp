/*
 * Turns a caller's image record into a sorted list of faces. The options are normalised and the
 * image checked first; then an upright, possibly shrunk copy is made, fdDetectFace fills a hit
 * array from it, the hits are scaled back to source pixels, and the array is sorted and packed
 * into a new result. Hits are in the copy's coordinates until ifdNormalizeFaceArray runs, so the
 * copy must live until then.
 */
#include "fd_detect.hpp"

#include "fd_image.hpp"
#include "fd_model.hpp"
#include "fd_scan.hpp"

namespace {

int32_t ifdClamp(int64_t v, int32_t hi) {
  return v < 0 ? 0 : v > hi ? hi : static_cast<int32_t>(v);
}

int ifdImageAccepted(const SRCIMG* img) {
  return img->pixels != nullptr && img->channels == 3 && img->width >= FD_MIN_SIDE &&
         img->width <= FD_MAX_SIDE && img->height >= FD_MIN_SIDE && img->height <= FD_MAX_SIDE &&
         static_cast<int64_t>(img->step) >= 3 * static_cast<int64_t>(img->width);
}

// The header keeps the rows in stored order; the flip flag takes effect only when
// ifdGetInternalImage copies them.
int fdImageInitFromSRCIMG(FDImage* o_img, const SRCIMG* i_src) {
  const int32_t type = i_src->channels != 3 ? FD_IMAGE_TYPE_UCHAR
                       : i_src->rgb        ? FD_IMAGE_TYPE_RGB
                                           : FD_IMAGE_TYPE_BGR;
  return fdImageInitHeader(o_img, i_src->height, i_src->width, type, i_src->pixels, i_src->step);
}

// The upright internal image, shrunk so that a face of the minimum size
// becomes 20 pixels. *o_img stays null (with FD_OK) when the shrink leaves
// no pixel, so nothing can be found.
int ifdGetInternalImage(const SRCIMG* i_src, int32_t i_minFace, FDImage** o_img) {
  FDImage view;
  fdImageInitFromSRCIMG(&view, i_src);
  const FDImage* src = &view;
  FDImage* shrunk = nullptr;
  if (i_minFace > FD_FACE_SIZE) {
    // The factor is in 1/4096: a minimum face of 40 gives 40 x 4096 / 20 = 8192, a shrink by two.
    const int64_t factor = static_cast<int64_t>(i_minFace) * 4096 / FD_FACE_SIZE;
    const int rc = fdImageResize(&view, factor, &shrunk);
    if (rc == FD_ERR_ARG) return FD_OK;
    if (rc != FD_OK) return rc;
    src = shrunk;
  }
  // The copy is made even without a shrink, because this is the step that turns a bottom-up image
  // upright and gives the caller pixels it owns.
  FDImage* copy = nullptr;
  int rc = fdImageCreate(&copy, src->height, src->width, src->type);
  if (rc == FD_OK) rc = fdImageCopy(src, copy, i_src->flip);
  // Released before rc is tested so that both outcomes free it; src may point at it and must not
  // be used after this.
  fdImageRelease(&shrunk);
  if (rc != FD_OK) {
    fdImageRelease(&copy);
    return rc;
  }
  *o_img = copy;
  return FD_OK;
}

void ifdNormalizeFaceArray(FDArray* io_faces, const SRCIMG* i_src, const FDImage* i_internal) {
  // The scales come from the real side lengths, not the shrink factor, so rounding of the shrunk
  // size is allowed for on each axis. From 640 to 320 columns sx is 8192: a hit at x 10 with width
  // 20 has its last column 29, which maps to 58, giving x 20 and width 39. Clamping keeps both
  // ends inside the source image.
  const int64_t sx = static_cast<int64_t>(i_src->width) * 4096 / i_internal->width;
  const int64_t sy = static_cast<int64_t>(i_src->height) * 4096 / i_internal->height;
  for (int32_t k = 0; k < FDArray_GetCount(io_faces); ++k) {
    FDHit* h = static_cast<FDHit*>(FDArray_GetAt(io_faces, k));
    const int32_t x0 = ifdClamp(h->x * sx / 4096, i_src->width - 1);
    const int32_t y0 = ifdClamp(h->y * sy / 4096, i_src->height - 1);
    const int32_t x1 = ifdClamp((static_cast<int64_t>(h->x) + h->width - 1) * sx / 4096, i_src->width - 1);
    const int32_t y1 = ifdClamp((static_cast<int64_t>(h->y) + h->height - 1) * sy / 4096, i_src->height - 1);
    h->x = x0;
    h->y = y0;
    h->width = x1 - x0 + 1;
    h->height = y1 - y0 + 1;
  }
}

// Positive when b has the larger area, so larger faces come first; equal areas keep their hit
// order under the stable sort. The products are 64-bit because 50000 x 50000 exceeds int32.
int ifdFaceSizeCompare(const void* a, const void* b) {
  const FDHit& p = *static_cast<const FDHit*>(a);
  const FDHit& q = *static_cast<const FDHit*>(b);
  const int64_t d = static_cast<int64_t>(q.width) * q.height - static_cast<int64_t>(p.width) * p.height;
  return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// With no hits the zero-filled record is returned as it is: count 0 and null faces, which is a
// success. Sorting reorders io_faces in place.
int ifdMakeOutputResult(FDArray* io_faces, FDResult** o_result) {
  FDResult* res = nullptr;
  int rc = fdMallocT(&res, sizeof(FDResult));
  if (rc != FD_OK) return rc;
  const int32_t n = io_faces != nullptr ? FDArray_GetCount(io_faces) : 0;
  if (n > 0) {
    rc = fdMallocT(&res->faces, sizeof(FDFace) * static_cast<size_t>(n));
    if (rc != FD_OK) {
      fdFreeT(&res);
      return rc;
    }
    if (n > 1) rc = fdStableSort(io_faces->buffer, n, io_faces->elemSize, &ifdFaceSizeCompare);
    if (rc != FD_OK) {
      fdFreeT(&res->faces);
      fdFreeT(&res);
      return rc;
    }
    for (int32_t k = 0; k < n; ++k) {
      const FDHit& h = *static_cast<const FDHit*>(FDArray_GetAt(io_faces, k));
      // Corners are inclusive: x 20 with width 39 ends at column 58.
      const int32_t x1 = h.x + h.width - 1;
      const int32_t y1 = h.y + h.height - 1;
      FDFace& f = res->faces[k];
      const int32_t pts[8] = {h.x, h.y, h.x, y1, x1, y1, x1, h.y};
      for (int i = 0; i < 8; ++i) f.points[i] = pts[i];
      f.view = h.view;
      f.angle = h.angle;
      f.score = h.score;
    }
    res->count = n;
  }
  *o_result = res;
  return FD_OK;
}

}  // namespace

int FdInitOption(const FDOption* i_option, FDOption* o_option) {
  if (i_option == nullptr || o_option == nullptr) return FD_ERR_ARG;
  // Working on a local copy lets input and output be the same record.
  FDOption o = *i_option;
  if (o.searchMode < 0 || o.searchMode > 2) o.searchMode = 1;
  if (o.scanMode < 0 || o.scanMode > 1) o.scanMode = 0;
  if (o.minFaceSize <= FD_FACE_SIZE) o.minFaceSize = FD_FACE_SIZE;
  const int32_t v = o.viewMask;
  if (!(v == 1 || v == 2 || v == 4 || v == 8 || v == 16 || v == 31)) o.viewMask = 31;
  if (o.level < 1 || o.level > 10) o.level = 10;
  *o_option = o;
  return FD_OK;
}

int FaceDetect(const SRCIMG* i_image, const FDOption* i_option, FDResult** o_result) {
  return FaceDetectWithModels(i_image, i_option, nullptr, o_result);
}

int FaceDetectWithModels(const SRCIMG* i_image, const FDOption* i_option,
                         const FDModelTable* i_models, FDResult** o_result) {
  if (i_image == nullptr || o_result == nullptr) return FD_ERR_ARG;
  FDOption option;
  int rc = FdInitOption(i_option, &option);
  if (rc != FD_OK) return rc;
  if (!ifdImageAccepted(i_image)) return FD_ERR_IMAGE;

  FDImage* internal = nullptr;
  rc = ifdGetInternalImage(i_image, option.minFaceSize, &internal);
  FDArray* hits = nullptr;
  if (rc == FD_OK) rc = FDArray_Create(&hits, FD_HIT_CAPACITY, sizeof(FDHit));
  // A null internal image with FD_OK means the shrink left no pixels; the scan is skipped and the
  // empty array still yields a result with no faces. Each later step runs only while rc is FD_OK,
  // and every path reaches the releases below.
  if (rc == FD_OK && internal != nullptr) {
    rc = fdDetectFace(internal, &option, hits, i_models);
    if (rc == FD_OK) ifdNormalizeFaceArray(hits, i_image, internal);
  }
  FDResult* result = nullptr;
  if (rc == FD_OK) rc = ifdMakeOutputResult(hits, &result);
  FDArray_Release(&hits);
  fdImageRelease(&internal);
  if (rc == FD_OK) *o_result = result;
  return rc;
}

void FreeDetectResult(FDResult** io_result) {
  if (io_result == nullptr || *io_result == nullptr) return;
  // The faces go first, since their pointer lives in the result. The caller's pointer is nulled
  // after that, so a second call returns at once.
  fdFreeT(&(*io_result)->faces);
  fdFreeT(io_result);
}
