// Frame counters of the paste animation.
#include "utilities/cardell/copy_animation.h"

namespace veltrane::cardell {

// Steps two counters, one per call: the source shows images 12 to 37, returns -1 for 16 ticks,
// shows 39 to 43 and starts over.
int CopyAnimation::SourceTick() {
    if (source_ >= 100) {
        if (++source_ > 115) source_ = 27;
        return -1;
    }
    const int image = source_ + 12;
    ++source_;
    if (source_ == 32) source_ = 0;
    if (source_ == 26) source_ = 100;
    return image;
}

int CopyAnimation::TargetTick() {
    int b = target_;
    if (target_ > 25) {
        // Counts 25 down to 16 give images 53 down to 44.
        b = 0;
    } else if (target_ >= 16) {
        b = target_ + 16;
    }
    if (target_ == 0) target_ = 32;
    --target_;
    return b + 12;
}

}  // namespace veltrane::cardell
