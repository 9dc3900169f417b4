// Frame and timer rules of the tray icons.
#include "utilities/tollivar/tray_animation.h"

namespace veltrane::tollivar {

// Decides what a mouse event on the icon asks for, and steps two kinds of animation through their
// frames without touching a window. The animations send icon ids and timer requests to a
// TrayIconHost, whose timers come back through OnTimer, OnAnimationTick and OnScanTick. A frame
// index other than 0 means an animation is under way, and a new start is then refused.
// ResolveTrayMessage keeps no state: a foreign icon id stays unhandled, while a disabled menu
// counts as handled with nothing to do.
TrayMessageAction ResolveTrayMessage(int iconId, int notifiedId, TrayMouseEvent event,
                                     bool menuEnabled, int defaultItem, bool byPosition,
                                     const std::vector<int>& menuCommands) {
    TrayMessageAction action;
    if (notifiedId != iconId) return action;
    action.handled = true;
    if (!menuEnabled) return action;
    if (event == TrayMouseEvent::RightButtonUp) {
        action.showMenu = true;
    } else if (event == TrayMouseEvent::LeftDoubleClick) {
        if (!byPosition) {
            action.command = defaultItem;
        } else if (defaultItem >= 0 && defaultItem < static_cast<int>(menuCommands.size())) {
            action.command = menuCommands[defaultItem];
        } else {
            action.command = -1;  // all ones: no handler takes it
        }
    }
    return action;
}

std::vector<IconId> FrameRange(int first, int last) {
    std::vector<IconId> frames;
    for (int id = first; id <= last; ++id) frames.push_back(std::to_string(id));
    return frames;
}

// Calls the host at once, so the host must already be able to take ShowIcon. In TollivarTrayIcon
// it can, because the CTrayIcon base is built before this member.
TollivarTrayAnimation::TollivarTrayAnimation(TrayIconHost& host, IconId still) : host_(host) {
    Show(still);
}

void TollivarTrayAnimation::Show(const IconId& icon) {
    shown_ = icon;
    host_.ShowIcon(icon);
}

bool TollivarTrayAnimation::LoadFrameRange(int first, int last) {
    if (last < first) return false;
    frames_ = FrameRange(first, last);
    return true;
}

bool TollivarTrayAnimation::StartAnimation(int stepMs) {
    if (frameIndex_ != 0) return false;
    // Must come before saved_ is taken: stopping restores the earlier icon and clears saved_, so
    // shown_ is then the icon to return to.
    StopAnimation();
    frameIndex_ = 0;
    saved_ = shown_;
    timerRunning_ = host_.StartTimer(kAnimationTimer, stepMs);
    return timerRunning_;
}

bool TollivarTrayAnimation::NextFrame() {
    if (frames_.empty()) return false;
    if (frameIndex_ + 1 < static_cast<int>(frames_.size())) ++frameIndex_;
    Show(frames_[frameIndex_]);
    return true;
}

bool TollivarTrayAnimation::StopAnimation() {
    bool result = false;
    if (timerRunning_) result = host_.StopTimer(kAnimationTimer);
    timerRunning_ = false;
    // Empty when no start has saved an icon, and the picture then stays as it is.
    if (!saved_.empty()) Show(saved_);
    saved_.clear();
    frameIndex_ = 0;
    return result;
}

void TollivarTrayAnimation::OnTimer() {
    // For 140-153 there are 14 frames: 13 ticks move the index from 0 to 13, and the 14th stops
    // and restores the icon.
    if (frameIndex_ + 1 < static_cast<int>(frames_.size())) {
        NextFrame();
    } else {
        StopAnimation();
    }
}

void TollivarTrayAnimation::PlayResult(bool written) {
    if (written) {
        LoadFrameRange(140, 153);
        StartAnimation(50);
    } else {
        LoadFrameRange(154, 168);
        StartAnimation(75);
    }
}

void PelloranTrayAnimation::Show(const IconId& icon) {
    shown_ = icon;
    host_.ShowIcon(icon);
}

bool PelloranTrayAnimation::LoadFrameRange(int first, int last) {
    if (last < first) return false;
    frames_ = FrameRange(first, last);
    return true;
}

bool PelloranTrayAnimation::StartAnimation(int stepMs, bool loop, int restartIndex) {
    // An animation past its first frame is never replaced.
    if (frameIndex_ != 0) return false;
    // Also clears the new-mail state, so SetNewMailState(true) has to follow a start, not precede
    // it.
    StopAnimation();
    loop_ = loop;
    restartIndex_ = restartIndex;
    frameIndex_ = 0;
    saved_ = shown_;
    animationTimer_ = host_.StartTimer(kAnimationTimer, stepMs);
    if (!animationTimer_) newMail_ = false;
    return animationTimer_;
}

bool PelloranTrayAnimation::NextFrame() {
    if (frames_.empty() || !animationTimer_) return false;
    if (frameIndex_ + 1 < static_cast<int>(frames_.size())) {
        ++frameIndex_;
    } else {
        // Past the last frame a loop resumes at restartIndex_. The flag's new-mail frames 163-179
        // have indexes 0 to 16, and after 16 comes 12, which is icon 175.
        frameIndex_ = restartIndex_;
    }
    // Covers a restart index beyond a shorter frame list, which would otherwise read past its end.
    if (frameIndex_ >= static_cast<int>(frames_.size())) frameIndex_ = 0;
    Show(frames_[frameIndex_]);
    return true;
}

bool PelloranTrayAnimation::StopAnimation() {
    bool result = false;
    if (animationTimer_) result = host_.StopTimer(kAnimationTimer);
    animationTimer_ = false;
    // Returns to the scheme's still icon, not to whatever was shown before the start.
    Show(StillIcon(scheme_));
    frameIndex_ = 0;
    newMail_ = false;
    return result;
}

bool PelloranTrayAnimation::AnimateNewMail() {
    const IconScheme& s = kIconSchemes[scheme_];
    LoadFrameRange(s.newMailFirst, s.newMailLast);
    return StartAnimation(s.stepMs, true, s.newMailRestart);
}

bool PelloranTrayAnimation::AnimateCheck() {
    const IconScheme& s = kIconSchemes[scheme_];
    LoadFrameRange(s.checkFirst, s.checkLast);
    return StartAnimation(s.stepMs, false, 0);
}

void PelloranTrayAnimation::SetIconScheme(int scheme) {
    // Keeps scheme_ a valid index into the five entries of kIconSchemes, which the Animate methods
    // use unchecked.
    if (scheme < 0 || scheme > 4) scheme = 0;
    StopAnimation();
    scheme_ = scheme;
    Show(StillIcon(scheme_));
}

void PelloranTrayAnimation::SetTip(std::string_view tip) {
    tip_ = std::string(tip.substr(0, 63));
    host_.SetTip(tip_);
}

int PelloranTrayAnimation::SetScanInterval(int minutes) {
    if (scanTimer_) host_.StopTimer(kScanTimer);
    if (minutes < 1) minutes = 1;  // 0 means every minute; below 0 is taken the same way
    scanInterval_ = minutes;
    // A new interval drops scans still to be skipped, since their number was chosen for the old
    // one.
    skipCount_ = 0;
    scanTimer_ = host_.StartTimer(kScanTimer, minutes * 60000);
    return scanTimer_ ? kScanTimer : 0;
}

// Shorter intervals skip more ticks: at 1 minute five are skipped and the sixth checks, at 3
// minutes two are skipped and the third checks. Above 10 minutes the count is left alone.
void PelloranTrayAnimation::PostponeScans() {
    if (scanInterval_ == 1) {
        skipCount_ = 5;
    } else if (scanInterval_ == 2) {
        skipCount_ = 3;
    } else if (scanInterval_ == 3) {
        skipCount_ = 2;
    } else if (scanInterval_ >= 4 && scanInterval_ <= 10) {
        skipCount_ = 1;
    }
}

void PelloranTrayAnimation::OnAnimationTick() {
    if (frameIndex_ + 1 < static_cast<int>(frames_.size()) || loop_) {
        NextFrame();
    } else {
        StopAnimation();
    }
}

void PelloranTrayAnimation::OnScanTick(const std::function<void()>& check) {
    if (skipCount_ > 0) {
        --skipCount_;
        return;
    }
    if (timerCheckRunning_) return;
    // Blocks a second check if the scan timer fires again while check() is still handling events.
    timerCheckRunning_ = true;
    check();
    timerCheckRunning_ = false;
}

}  // namespace veltrane::tollivar
