// The stored form of an account's password and the dialog that asks for a
// new one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/dialog.h"

namespace veltrane::admin {

// What the account file stores for password: the account name, upper-cased,
// encrypted with a key folded from the password, as upper-case hex (16
// characters per 8 bytes of name). The server checks it the same way, so any
// letter case of the name gives the same text. An empty password: empty.
std::string MakePasswordDigest(std::string_view accountName, std::string_view password);

// The refusal when the digest of accountName would not fit a password field
// of fieldWidth (terminator included), or nothing.
std::optional<std::string> DigestTooLong(std::string_view accountName, std::size_t fieldWidth);

// What the password dialog says when an account renamed from oldName to
// newName needs its password again.
std::string RenamedAccountPrompt(std::string_view oldName, std::string_view newName);

namespace account_password {
constexpr int kTemplateId = 304;
constexpr int kNewId = 1095;
constexpr int kVerifyId = 1448;
constexpr int kPromptId = 2301;
inline constexpr const char* kMismatch =
    "The passwords do not match. Please enter the same password twice.";
inline constexpr const char* kPasswordNeeded =
    "Please enter the account's password: the account file keeps it enciphered with the "
    "account's name, so a renamed account needs it again to log on.";
inline constexpr const char* kBlankRefused =
    "The password cannot be blank: blank passwords are not allowed (POP Server Settings, "
    "\"Allow blank passwords\"), so the account could not log on with it.";
}  // namespace account_password

class CSetAccountPasswordDlg : public ui::Dialog {
  public:
    // With a prompt, the dialog says above its fields why it asks.
    explicit CSetAccountPasswordDlg(const std::string& prompt = {});
    std::string newPassword;  // handed back after OK
    // Set by the caller from POPServerAllowBlankPasswords: 0 refuses a blank
    // password, which log-on would refuse.
    int allowBlankPasswords = 1;
    // Set by the caller: a blank password is refused whatever the server's
    // rule (a renamed account that had a password must get one again).
    int requirePassword = 0;
    void OnOK() override;
};

}  // namespace veltrane::admin
