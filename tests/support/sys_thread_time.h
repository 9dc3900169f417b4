// The processor time the calling thread spends on a piece of work. A loaded
// machine stretches the wall clock by whatever else runs; the thread's own
// processor time stays close to the work done, so tests that compare the
// work at two sizes measure with it.
#pragma once

#include <time.h>

#include <algorithm>
#include <utility>

namespace veltrane::test {

inline double ThreadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Seconds of this thread's processor time that work takes.
template <class Work>
double ThreadSecondsOf(Work&& work) {
    const double start = ThreadSeconds();
    std::forward<Work>(work)();
    return ThreadSeconds() - start;
}

// The least of some measurements of the same work: whatever else runs on the
// machine only ever adds to one.
template <class Measure>
double LeastOf(int runs, Measure&& measure) {
    double least = measure();
    for (int i = 1; i < runs; ++i) least = std::min(least, measure());
    return least;
}

}  // namespace veltrane::test
