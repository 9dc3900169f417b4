// The tray icon's animation and timers, without the window: which frame shows
// when, when the timers run, the mail checker's icon schemes, its scan timer
// and the skipped scans. The window layer implements TrayIconHost and calls
// the tick handlers when its timers fire.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::tollivar {

// An icon: a numeric resource as its decimal text ("141"), or a named one
// ("IDI_TRAYICON0").
using IconId = std::string;

inline constexpr int kAnimationTimer = 1;
inline constexpr int kScanTimer = 2;

class TrayIconHost {
  public:
    virtual ~TrayIconHost() = default;
    virtual void ShowIcon(const IconId& icon) = 0;
    virtual bool StartTimer(int id, int milliseconds) = 0;
    virtual bool StopTimer(int id) = 0;  // false when it did not run
    virtual void SetTip(std::string_view tip) = 0;
};

// What a notification from the shell about the icon asks for.
enum class TrayMouseEvent { RightButtonUp, LeftDoubleClick, Other };
struct TrayMessageAction {
    bool handled = false;
    bool showMenu = false;  // the pop-up at the cursor, with the default item set
    int command = 0;        // a command to send to the main window; 0 none
};
// `menuCommands` are the command ids of the tray menu's items by position
// (a separator counts as 0). A double click sends the default item: itself,
// or the command at that position (all ones when there is none).
TrayMessageAction ResolveTrayMessage(int iconId, int notifiedId, TrayMouseEvent event,
                                     bool menuEnabled, int defaultItem, bool byPosition,
                                     const std::vector<int>& menuCommands);

// The frames first..last as icon ids, pictures built into the program. There
// is no out-of-memory box while frames are filled: memory that cannot be had
// ends the program.
std::vector<IconId> FrameRange(int first, int last);

// The activation tool's variant: frames played once, then the icon that was
// shown before.
class TollivarTrayAnimation {
  public:
    TollivarTrayAnimation(TrayIconHost& host, IconId still);
    bool LoadFrameRange(int first, int last);
    bool StartAnimation(int stepMs);
    bool NextFrame();
    bool StopAnimation();
    void OnTimer();
    // Success: frames 140-153 every 50 ms; failure: 154-168 every 75 ms.
    void PlayResult(bool written);

    const IconId& Shown() const { return shown_; }
    int FrameIndex() const { return frameIndex_; }

  private:
    void Show(const IconId& icon);
    TrayIconHost& host_;
    std::vector<IconId> frames_;
    bool timerRunning_ = false;
    int frameIndex_ = 0;
    IconId shown_;
    IconId saved_;
};

struct IconScheme {
    const char* name;
    int checkFirst, checkLast;
    int newMailFirst, newMailLast;
    int newMailRestart;
    int stepMs;
};
inline constexpr IconScheme kIconSchemes[5] = {
    {"Mail envelope", 104, 116, 117, 162, 0, 50}, {"Waving flag", 217, 228, 163, 179, 12, 75},
    {"Smiley face", 229, 239, 180, 216, 0, 100},  {"Nature", 300, 329, 330, 442, 0, 75},
    {"Colours", 241, 249, 250, 299, 0, 100},
};

// The mail checker's icon: schemes, looping new-mail animation, the check
// animation, the scan timer with its skip count and the tooltip.
class PelloranTrayAnimation {
  public:
    explicit PelloranTrayAnimation(TrayIconHost& host) : host_(host) {}

    bool LoadFrameRange(int first, int last);
    bool StartAnimation(int stepMs, bool loop, int restartIndex);
    bool NextFrame();
    bool StopAnimation();
    bool AnimateNewMail();
    bool AnimateCheck();
    void SetIconScheme(int scheme);
    int Scheme() const { return scheme_; }
    static IconId StillIcon(int scheme) { return "IDI_TRAYICON" + std::to_string(scheme); }

    // Tooltips hold 63 characters at most.
    void SetTip(std::string_view tip);
    const std::string& Tip() const { return tip_; }

    // Scan timer: every `minutes` (0 counts as 1); restarts the skip count.
    int SetScanInterval(int minutes);
    // After the mail program was started: skip the next few scans.
    void PostponeScans();
    int SkipCount() const { return skipCount_; }

    void OnAnimationTick();
    // The scan timer fired: runs `check` unless scans are skipped or a
    // timer-started check still runs.
    void OnScanTick(const std::function<void()>& check);

    bool NewMailState() const { return newMail_; }
    void SetNewMailState(bool on) { newMail_ = on; }
    bool TrayMenuEnabled() const { return trayMenuEnabled_; }
    void EnableTrayMenu(bool on) { trayMenuEnabled_ = on; }
    const IconId& Shown() const { return shown_; }
    int FrameIndex() const { return frameIndex_; }

  private:
    void Show(const IconId& icon);
    TrayIconHost& host_;
    std::vector<IconId> frames_;
    bool animationTimer_ = false;
    int frameIndex_ = 0;
    IconId shown_;
    IconId saved_;
    bool newMail_ = false;
    bool timerCheckRunning_ = false;
    bool trayMenuEnabled_ = true;
    int scheme_ = 0;
    int restartIndex_ = 0;
    bool loop_ = false;
    bool scanTimer_ = false;
    int skipCount_ = 0;
    int scanInterval_ = 1;
    std::string tip_;
};

}  // namespace veltrane::tollivar
