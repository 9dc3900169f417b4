// The UI thread rules: posting from any thread, timers, leaving the loop
// with an exit code, messages to windows that are gone.
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/window.h"
#include "tests/support/sys_wait.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

TEST(Application, ClosuresAndThreadMessagesFromThreadsRunOnTheUiThreadInOrder) {
    Application& app = testing::TestApp();
    ASSERT_TRUE(Application::IsUiThread());
    const std::thread::id ui = std::this_thread::get_id();
    // Plain vectors need no lock, because the closures that fill them run on the UI thread;
    // offThread is atomic in case one does not.
    std::vector<int> seenA, seenB;
    std::vector<std::uintptr_t> messages;
    std::atomic<int> offThread{0};
    app.SetThreadMessageHandler([&](unsigned msg, std::uintptr_t w, std::intptr_t l) {
        if (std::this_thread::get_id() != ui) ++offThread;
        EXPECT_EQ(msg, kWmUser + 2);
        EXPECT_EQ(w, 0u);
        messages.push_back(static_cast<std::uintptr_t>(l));
    });
    constexpr int kPosts = 200;
    // Each thread posts closures and messages in turn, and its tag marks the messages: the second
    // thread's message for i = 5 carries 2005.
    auto poster = [&](std::vector<int>& seen, int tag) {
        for (int i = 0; i < kPosts; ++i) {
            Application::PostClosure([&seen, i, ui, &offThread] {
                if (std::this_thread::get_id() != ui) ++offThread;
                seen.push_back(i);
            });
            Application::PostThreadMessage(kWmUser + 2, 0, tag * 1000 + i);
        }
    };
    std::thread a(poster, std::ref(seenA), 1);
    std::thread b(poster, std::ref(seenB), 2);
    a.join();
    b.join();
    // Posted after both joins, so it stands behind all 800 posts in the queue and the loop handles
    // them before it ends.
    Application::PostClosure([] { Application::Quit(0); });
    EXPECT_EQ(app.Run(), 0);
    // The handler refers to locals of this test, so it must be gone before they are.
    app.SetThreadMessageHandler(nullptr);

    EXPECT_EQ(offThread.load(), 0);
    ASSERT_EQ(seenA.size(), static_cast<size_t>(kPosts));
    ASSERT_EQ(seenB.size(), static_cast<size_t>(kPosts));
    // Order is promised within one thread only; how the two threads' posts mix is left open.
    for (int i = 0; i < kPosts; ++i) {
        EXPECT_EQ(seenA[static_cast<size_t>(i)], i);
        EXPECT_EQ(seenB[static_cast<size_t>(i)], i);
    }
    EXPECT_EQ(messages.size(), static_cast<size_t>(2 * kPosts));
}

TEST(Application, PumpingWithoutInputStillRunsPostedWork) {
    testing::TestApp();
    int ran = 0;
    Application::PostClosure([&] { ++ran; });
    Application::ProcessPendingEventsExceptInput();
    EXPECT_EQ(ran, 1);
}

// While an operation waits (ProcessPendingEventsExceptInput), keys and
// clicks from the window system wait too; once the loop runs without
// waiting they come, in the order given.
TEST(Application, InputWaitsWhileAnOperationWaitsAndComesAfterInOrder) {
    testing::TestApp();
    struct Form : Dialog {
        explicit Form(DialogTemplate t) : Dialog(std::move(t)) {}
        std::vector<std::string> log;
        void OnNotify(Notification& n) override {
            // The entry records the edit's text at the moment of the click, which proves that the
            // typing arrived first.
            if (n.code == nc::kClicked) log.push_back("clicked, text " + GetDlgItemText(11));
            Dialog::OnNotify(n);
        }
    };
    DialogTemplate t;
    t.id = 10;
    t.caption = "Held input";
    t.size = Size{160, 50};
    t.controls = {{11, ControlKind::Edit, "", 0, DialogUnits{5, 5, 80, 12}},
                  {12, ControlKind::PushButton, "&Apply", 0, DialogUnits{90, 5, 50, 14}}};
    Form form(t);
    ASSERT_TRUE(form.Create(nullptr, false));
    form.ShowWindow(ShowCommand::Show);
    ActivateTopLevel(form);
    // The typed text goes to the control with the focus, so the edit must have it before any input
    // is simulated.
    form.GetDlgItem(11)->SetFocus();
    Application::ProcessPendingEvents();

    std::string textDuringWait;
    std::vector<std::string> logDuringWait;
    // The input is made from inside a closure so that it arrives while the waiting pump is already
    // running. The inner closure, queued behind it, then notes what has reached the form.
    Application::PostClosure([&] {
        SimulateSystemText(form, "ab");
        SimulateSystemClick(*form.GetDlgItem(12));
        Application::PostClosure([&] {
            textDuringWait = form.GetDlgItemText(11);
            logDuringWait = form.log;
        });
    });
    Application::ProcessPendingEventsExceptInput();
    // A second round gives the inner closure its turn, as it is posted only during the first.
    Application::ProcessPendingEventsExceptInput();
    EXPECT_EQ(textDuringWait, "");
    EXPECT_TRUE(logDuringWait.empty());

    // Held input may need more than one round to arrive, so the pump repeats until the click is
    // logged.
    EXPECT_TRUE(test::WaitUntil([&] {
        Application::ProcessPendingEvents();
        return !form.log.empty();
    }));
    EXPECT_EQ(form.GetDlgItemText(11), "ab");
    EXPECT_EQ(form.log, std::vector<std::string>{"clicked, text ab"});
    form.DestroyWindow();
}

TEST(Application, QuitFromAnotherThreadEndsTheLoopWithItsCode) {
    Application& app = testing::TestApp();
    std::atomic<bool> looping{false};
    // This closure can run only inside the loop, so the other thread does not quit before Run has
    // begun.
    Application::PostClosure([&] { looping = true; });
    std::thread t([&] {
        test::WaitUntil([&] { return looping.load(); });
        Application::Quit(42);
    });
    int code = app.Run();
    t.join();
    EXPECT_EQ(code, 42);
}

TEST(Application, TimersFireOnTheUiThreadUntilKilledEvenFromTheirOwnHandler) {
    Application& app = testing::TestApp();
    int appTicks = 0;
    app.SetTimer(7, 5, [&] {
        EXPECT_TRUE(Application::IsUiThread());
        // The timer is killed while its own handler is still running, on the third tick.
        if (++appTicks == 3) app.KillTimer(7);
    });

    struct Ticker : Window {
        int ticks = 0;
        void OnTimer(unsigned id) override {
            EXPECT_EQ(id, 513u);
            if (++ticks == 2) {
                KillTimer(513);
                // The code 5 tells this ending from the guard's -1 below.
                Application::PostClosure([] { Application::Quit(5); });
            }
        }
    } ticker;
    ASSERT_TRUE(ticker.CreateEx(nullptr, {0, 0, 50, 50}, 0, "ticker"));
    ticker.SetTimer(513, 5);
    // A guard against a hanging test: the loop ends after a minute whatever
    // happens. Set from another thread, as the engine may.
    std::thread([&app] {
        const auto guard = std::chrono::milliseconds(test::kEventDeadline);
        app.SetTimer(99, static_cast<int>(guard.count()), [] { Application::Quit(-1); });
    }).join();
    int code = app.Run();
    // Left alive, the guard could later end the loop of another test.
    app.KillTimer(99);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(ticker.ticks, 2);
    // The application timer fires a third time, and then no more.
    EXPECT_TRUE(test::WaitUntil([&] {
        Application::ProcessPendingEvents();
        return appTicks >= 3;
    }));
    // Fifty milliseconds are ten periods of the 5 ms timer, time enough for a tick that should no
    // longer come.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Application::ProcessPendingEvents();
    }
    EXPECT_EQ(appTicks, 3);
}

TEST(Application, MessagesToAWindowArriveOnTheUiThreadAndAreDroppedOnceItIsGone) {
    testing::TestApp();
    struct Receiver : Window {
        std::vector<std::intptr_t> got;
        void OnMessage(unsigned msg, std::uintptr_t, std::intptr_t l) override {
            EXPECT_EQ(msg, kWmUser + 3);
            EXPECT_TRUE(Application::IsUiThread());
            got.push_back(l);
        }
    };
    auto receiver = std::make_unique<Receiver>();
    ASSERT_TRUE(receiver->CreateEx(nullptr, {0, 0, 10, 10}, 0));
    // The posting side keeps the handle and not the pointer, since a handle can still be looked up
    // after the window is gone.
    WindowHandle handle = receiver->GetSafeHandle();
    std::thread t([handle] {
        for (int i = 0; i < 3; ++i) Window::PostMessage(handle, kWmUser + 3, 0, i);
    });
    t.join();
    Application::ProcessPendingEvents();
    EXPECT_EQ(receiver->got, (std::vector<std::intptr_t>{0, 1, 2}));

    // The message is queued while the window still exists, and the window goes before the pump
    // runs, so the check has to happen at delivery and not at posting.
    Window::PostMessage(handle, kWmUser + 3, 0, 9);
    receiver.reset();
    Application::ProcessPendingEvents();  // must not reach the freed window
    EXPECT_EQ(Window::FromHandle(handle), nullptr);
}

}  // namespace
}  // namespace veltrane::ui
