// The paste's animation in the mailbox list: which image the source and the
// target mailbox show on each 10 ms tick. Images 12 to 53 of the list's image
// list are the animation frames.
#pragma once

namespace veltrane::cardell {

class CopyAnimation {
  public:
    // An empty source mailbox starts in its pause-free second part.
    void StartSource(bool emptyMailbox) { source_ = emptyMailbox ? 27 : 0; }
    void StartTarget() { target_ = 31; }

    // The image the source shows on this tick, or -1 while it pauses.
    int SourceTick();
    // The image the target shows on this tick.
    int TargetTick();

  private:
    int source_ = 0;
    int target_ = 31;
};

}  // namespace veltrane::cardell
