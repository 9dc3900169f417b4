// USERS.DAT and ALIAS.DAT, and the check of an account password.
#include <cstring>
#include <vector>

#include "common/account_lines.h"
#include "common/des.h"
#include "common/log_on_password.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/engine/config/config_readers_internal.h"

namespace veltrane::engine {

// Returns -1 when a line is too long or the directory refuses an account, and
// ReadSystemConfiguration stops the start-up on either. A missing file returns 0, so the server
// can start without one.
int LoadUsersDat(ConfigContext& context) {
    EngineState& s = context.state;
    const std::string path = context.ConfigPath("USERS.DAT");
    ConfigFile file = OpenConfigFile(path);
    if (!file) {
        LogEventFormat(kLogVerbose, "Could not open %s", path);
        return 0;
    }
    int result = 0;
    int last = ForEachConfigSetting(file.get(), [&](const std::string& key, std::string& value) {
        if (!EqualsNoCase(key, settings::UserAccount.key)) return;
        UserRecord record = ParseUserAccountLine(value);
        // Copied before the record is moved into AddUser, because both outcomes below still log
        // the name.
        std::string name = record.accountName;
        if (s.users->AddUser(std::move(record)) == 0) {
            LogEvent(kLogLimited, "Imported account: " + name);
        } else {
            // The directory refuses a name it holds already (in any letter
            // case) as it refuses on a memory shortage; name the real cause.
            if (s.users->FindUser(name))
                LogEvent(kLogNone, "Duplicate account in USERS.DAT: " + name);
            LogEvent(kLogNone, "Memory failure during user import");
            // The failure is only remembered here: the lines that follow are still imported, and
            // -1 is returned at the end.
            result = -1;
        }
    });
    // A line too long for the reader would otherwise end the file there and
    // silently leave out every account after it.
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: USERS.DAT initialization file is corrupt\n");
        return -1;
    }
    return result;
}

int LoadAliasDat(ConfigContext& context) {
    EngineState& s = context.state;
    ConfigFile file = OpenConfigFile(context.ConfigPath("ALIAS.DAT"));
    if (!file) {
        LogEvent(kLogVerbose, "Could not open ALIAS.DAT, no aliases will be defined");
        return 0;
    }
    // One refused alias does not end the reading. The -1 it leads to lets the later files be read
    // too, but the start-up still fails after them.
    bool refused = false;
    int last = ForEachConfigSetting(file.get(), [&](const std::string& key, std::string& value) {
        if (!EqualsNoCase(key, settings::AliasAccount.key)) return;
        const auto alias = common::ReadAliasLine(value);
        // A line that ReadAliasLine gives no result for is skipped and does not count as a
        // failure.
        if (!alias) return;
        if (s.users->AddAlias(alias->alias, alias->target) != 0) {
            LogEventFormat(kLogNone, "Alias %s could not be defined", alias->alias);
            refused = true;
        }
    });
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: ALIAS.DAT initialization file is corrupt\n");
        return -1;
    }
    return refused ? -1 : 0;
}

namespace {

// "A" is 65 - 55 = 10 and "7" is 55 - 48 = 7. Nothing is checked, and letters must be upper case:
// "a" would give 42.
int HexDigit(char c) {
    // Above 0x40 counts as a letter digit, anything else as a decimal digit.
    return static_cast<unsigned char>(c) > 0x40 ? c - 55 : c - 48;
}

}  // namespace

// Returns 1 for a match. The entered password is the key, and it is right when the stored text
// decrypts to the account's own name in any letter case. A stored password therefore stops
// matching when the account is renamed.
int CheckUserPassword(const UserRecord& record, std::string_view entered,
                      bool allowBlankPasswords) {
    if (common::BlankPasswordRefused(entered, allowBlankPasswords)) return 0;
    if (record.passwordText.empty()) return entered.empty() ? 1 : 0;

    std::uint8_t key[8] = {};
    for (std::size_t i = 0; i < entered.size(); ++i) {
        // Every character counts, however long the password: the ninth is added to the first key
        // byte, modulo 256. For "ABCDEFGHI" that byte is 65 + 73 = 138. A shorter password leaves
        // zeros at the end.
        key[i % 8] = static_cast<std::uint8_t>(key[i % 8] + static_cast<std::uint8_t>(entered[i]));
    }
    std::vector<std::uint8_t> bytes;
    // Two digits make a byte, and an odd digit at the end is ignored.
    for (std::size_t i = 0; i + 1 < record.passwordText.size(); i += 2) {
        int high = HexDigit(record.passwordText[i]);
        int low = HexDigit(record.passwordText[i + 1]);
        bytes.push_back(static_cast<std::uint8_t>((high * 16 + low) & 0xFF));
    }
    common::DesKeySchedule schedule;
    common::DesMakeKeys(schedule, key);
    // Only whole blocks of 8 bytes are decrypted: of 20 bytes, the last 4 stay as they were.
    common::DesDecryptBlocks(schedule, bytes.data(), bytes.size() / 8);
    std::string text(bytes.begin(), bytes.end());
    // Cuts the text at its first zero byte, so that what follows the name in the block does not
    // spoil the comparison.
    text.resize(std::strlen(text.c_str()));
    return EqualsNoCase(text, record.accountName) ? 1 : 0;
}

}  // namespace veltrane::engine
