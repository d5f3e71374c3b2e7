// Linked into the suites of the ThreadSanitizer lane only. The image
// library's parallel loops run on its own thread pool (TBB on Debian), which
// is not built with the sanitizer, so the pool's internal hand-offs are
// invisible to it and every parallel warp or resize reads as a race. The
// lane is there for our threads (the task pool, the checkers, the locks of
// the pools and score maps), so the image library runs its loops on the
// calling thread here.
#include <opencv2/core.hpp>

namespace {

const bool kSerialImageLibrary = [] {
  cv::setNumThreads(0);
  return true;
}();

}  // namespace
