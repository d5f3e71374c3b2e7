#include "caffe/util/parallel.hpp"

#include <algorithm>
#include <cstdint>

#include <opencv2/core/utility.hpp>

namespace caffe {

void ParallelFor(long long count, long long grain, double work,
                 const std::function<void(long long, long long)>& body) {
  if (count <= 0) return;
  grain = std::max(1LL, grain);
  const long long pieces = (count + grain - 1) / grain;
  auto run = [&](long long first, long long last) {
    for (long long p = first; p < last; ++p) body(p * grain, std::min(count, (p + 1) * grain));
  };
  if (pieces == 1 || work < kMinParallelWork || cv::getNumThreads() <= 1 ||
      pieces > static_cast<long long>(INT32_MAX)) {
    run(0, pieces);
    return;
  }
  // One stripe per piece: OpenCV hands stripes to its threads as they free
  // up, so uneven pieces (the edge rows of a plane) balance out.
  cv::parallel_for_(
      cv::Range(0, static_cast<int>(pieces)), [&](const cv::Range& r) { run(r.start, r.end); },
      static_cast<double>(pieces));
}

long long GrainFor(long long count, long long pieces, long long minimum, long long multiple) {
  multiple = std::max(1LL, multiple);
  long long grain = std::max({1LL, minimum, (count + std::max(1LL, pieces) - 1) / std::max(1LL, pieces)});
  grain = (grain + multiple - 1) / multiple * multiple;
  return grain;
}

}  // namespace caffe
