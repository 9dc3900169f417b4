// The engine's one seam for tests: the points where a test may make a step
// fail or cut a pause short, and where it may watch which settings the
// readers take. The running server sets no seam; a point then costs one
// atomic load.
#pragma once

#include <atomic>

#include "common/settings_catalogue.h"

namespace veltrane::engine {

namespace config_detail {
enum class NamesRead;
}

enum class FaultPoint {
    kNone,
    kDeleteDeltaFile,   // an applied delta file is deleted (failing: it stays)
    kListenRetryPause,  // the wait between two tries to listen on a port
    kCount,             // the number of points
};

class FaultSeam {
  public:
    // True makes the step at point fail, or cuts the pause there short.
    virtual bool Fails(FaultPoint point) = 0;
    // Told of every setting a reader's table takes, with the names it takes
    // it under, each time a reading uses the table.
    virtual void ReaderTakes(const common::Setting& setting, config_detail::NamesRead names) = 0;

  protected:
    ~FaultSeam() = default;
};

inline std::atomic<FaultSeam*>& ActiveFaultSeam() {
    static std::atomic<FaultSeam*> seam{nullptr};
    return seam;
}
// Tests only; nullptr takes the seam away.
inline void SetFaultSeam(FaultSeam* seam) {
    ActiveFaultSeam().store(seam);
}
inline bool FaultAt(FaultPoint point) {
    FaultSeam* seam = ActiveFaultSeam().load(std::memory_order_relaxed);
    return seam != nullptr && seam->Fails(point);
}

}  // namespace veltrane::engine
