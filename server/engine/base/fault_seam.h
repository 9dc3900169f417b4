// The seam for tests: the points where a test may make a step fail or change
// how long a wait lasts. Each layer lists its own points in an enum of its
// own and reaches them through the one mechanism here; the engine's points
// are below. The running server sets no seam; a point then costs one atomic
// load.
#pragma once

#include <atomic>

namespace veltrane::engine {

// The one place where a test's watcher of kind Seam is set; nullptr: none.
template <class Seam>
std::atomic<Seam*>& ActiveSeam() {
    static std::atomic<Seam*> seam{nullptr};
    return seam;
}

// A test's seam over the points of one layer (Point: that layer's enum).
template <class Point>
class FaultSeamOf {
  public:
    // A pass through point: true makes the step there fail, where a step can
    // fail; a point that cannot fail ignores it.
    virtual bool Fails(Point point) = 0;
    // The milliseconds to wait at a wait point, given the product's own.
    virtual int Pause(Point point, int milliseconds) = 0;

  protected:
    ~FaultSeamOf() = default;
};

// Tests only; nullptr takes the seam away.
template <class Point>
void SetFaultSeam(FaultSeamOf<Point>* seam) {
    ActiveSeam<FaultSeamOf<Point>>().store(seam);
}
template <class Point>
bool FaultAt(Point point) {
    FaultSeamOf<Point>* seam = ActiveSeam<FaultSeamOf<Point>>().load(std::memory_order_relaxed);
    return seam != nullptr && seam->Fails(point);
}
template <class Point>
int PauseAt(Point point, int milliseconds) {
    FaultSeamOf<Point>* seam = ActiveSeam<FaultSeamOf<Point>>().load(std::memory_order_relaxed);
    return seam != nullptr ? seam->Pause(point, milliseconds) : milliseconds;
}

// The engine's points.
enum class FaultPoint {
    kNone,
    kDeleteDeltaFile,   // an applied delta file is deleted (failing: it stays)
    kListenRetryPause,  // the wait between two tries to listen on a port
    kCount,             // the number of points
};
using FaultSeam = FaultSeamOf<FaultPoint>;

}  // namespace veltrane::engine
