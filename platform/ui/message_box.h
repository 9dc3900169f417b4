// Message boxes with the usual button sets and icons. Tests answer them
// through a hook; with no display and no hook the text goes to standard
// error and the default button is taken.
#pragma once

#include <functional>
#include <string>

namespace veltrane::ui {

class Window;

namespace mb {
constexpr unsigned kOk = 0x0;
constexpr unsigned kOkCancel = 0x1;
constexpr unsigned kAbortRetryIgnore = 0x2;
constexpr unsigned kYesNoCancel = 0x3;
constexpr unsigned kYesNo = 0x4;
constexpr unsigned kRetryCancel = 0x5;
constexpr unsigned kIconError = 0x10;
constexpr unsigned kIconQuestion = 0x20;
constexpr unsigned kIconWarning = 0x30;
constexpr unsigned kIconInformation = 0x40;
constexpr unsigned kDefButton2 = 0x100;
constexpr unsigned kDefButton3 = 0x200;
constexpr unsigned kTopMost = 0x40000;  // above every other window of the desktop
}  // namespace mb

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned type = mb::kOk;
    int defaultAnswer = 0;  // kId* of the default button
};

using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
// Installs a hook that answers every message box; returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Returns kIdOk, kIdCancel, kIdYes, ... An empty caption takes the
// application's title.
int MessageBox(Window* owner, const std::string& text, const std::string& caption = {},
               unsigned type = mb::kOk);

// The kId* of the default button of a type.
int DefaultAnswer(unsigned type);

}  // namespace veltrane::ui
