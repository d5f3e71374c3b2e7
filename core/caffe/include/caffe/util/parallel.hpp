// The engine's one way of spreading a loop over the cores: OpenCV's
// parallel loop, so that the image library's thread setting
// (cv::setNumThreads, which the facade's setNumberOfThreads sets) governs
// the engine as well, and one thread means one thread.
//
// A range is always cut into the same pieces, from its size and the grain
// alone, whatever the number of threads; each piece is computed as a whole
// by one thread. A layer whose every output is computed inside one piece
// therefore gives the same bits on one thread and on many.
#ifndef CAFFE_UTIL_PARALLEL_HPP_
#define CAFFE_UTIL_PARALLEL_HPP_

#include <functional>

namespace caffe {

// Below this many multiply-adds (or comparable steps) a loop stays on the
// calling thread: waking the pool costs more than the split gains.
constexpr double kMinParallelWork = 1 << 19;

// Runs body(begin, end) for the pieces [0, grain), [grain, 2 grain), ... of
// [0, count), the last one shorter where grain does not divide count.
// `work` is the rough cost of the whole range; under kMinParallelWork, or
// with one piece or one thread, the pieces run in order on the calling
// thread. count <= 0 runs nothing; grain < 1 counts as 1.
void ParallelFor(long long count, long long grain, double work,
                 const std::function<void(long long, long long)>& body);

// A grain that cuts `count` items into about `pieces` pieces, at least
// `minimum` items each (and a multiple of `multiple`): a function of the
// shape only, never of the thread count.
long long GrainFor(long long count, long long pieces, long long minimum, long long multiple = 1);

}  // namespace caffe

#endif  // CAFFE_UTIL_PARALLEL_HPP_
