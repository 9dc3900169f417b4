// The account, domain, alias, group and rule lines written by hand: each
// value reads by its field's rule, and the line the writer makes of a
// reading reads back the same.
#include "common/account_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::common {
namespace {

// A value a person writes, and what a switch of each rule and a number make of it.
struct HandWritten {
    std::string text;
    bool yesOrEnabled;  // "Y" or "E", either case
    bool yes;           // "Y", either case
    // Leading digits count and the rest is dropped, so "12abc" gives 12; text that starts with no
    // digits gives 0. Values beyond the 32-bit range stop at its ends.
    std::int64_t number;
};

// The first character decides a switch: "Yes" and "Y" read alike, while " Yes" is off because it
// starts with a blank. "E" is the row that tells the two switch rules apart, on for one and off
// for the other. The same rows feed the account, domain and group tests.
const std::vector<HandWritten> kHandWritten = {
    {"Y", true, true, 0},
    {"Yes", true, true, 0},
    {"yes", true, true, 0},
    {"1", false, false, 1},
    {"0", false, false, 0},
    {"True", false, false, 0},
    {"E", true, false, 0},
    {"Enabled", true, false, 0},
    {"enabled", true, false, 0},
    {"N", false, false, 0},
    {"No", false, false, 0},
    {"Disabled", false, false, 0},
    {"", false, false, 0},
    {" Yes", false, false, 0},  // fields are not trimmed
    {"   ", false, false, 0},
    {"2048", false, false, 2048},
    {"3000000000", false, false, 2147483647},
    {"99999999999999999999", false, false, 2147483647},
    {"-5", false, false, -5},
    {"-3000000000", false, false, -2147483647LL - 1},
    {"12abc", false, false, 12},
    {"abc", false, false, 0},
};

// Fields are joined without quoting, so one holding a comma would shift those after it. An empty
// field still keeps its place between two commas.
std::string Line(std::vector<std::string> fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
    return line;
}

// Two readings count as the same when the writer makes the same line of both, so a member that the
// writer leaves out would not be compared.
void ExpectSameAccount(const UserAccountLine& a, const UserAccountLine& b, const std::string& why) {
    EXPECT_EQ(WriteUserAccountLine(a), WriteUserAccountLine(b)) << why;
}

TEST(AccountLines, EveryAccountFieldReadsByItsRuleAndWritesBackTheSame) {
    // Seventeen fields in file order, so an index into this list is the field's position in the
    // line. Fields 10 and 11 are set to differ, "Yes" and "No", so that the keep-copy and
    // attachment cases below notice if the two are swapped.
    const std::vector<std::string> base = {
        "joe", "Joe Bloggs", "joe", "ABCDEF0123456789", "Enabled", "Disabled", "Enabled", "ws1",
        "No", "No", "Yes", "No", "fwd@x.test", "queue", "No", "100", "Rule"};
    for (std::size_t field = kAccountEnabled; field < kUserAccountFieldCount; ++field) {
        for (const HandWritten& value : kHandWritten) {
            // A fresh copy for each value, so exactly one field differs from the base line.
            std::vector<std::string> fields = base;
            fields[field] = value.text;
            const std::string text = Line(fields);
            SCOPED_TRACE(text);
            const UserAccountLine read = ReadUserAccountLine(text);
            switch (field) {
                case kAccountEnabled:
                    EXPECT_EQ(read.enabled, value.yesOrEnabled);
                    break;
                case kAccountUserUpdate:
                    EXPECT_EQ(read.userUpdate, value.yesOrEnabled);
                    break;
                case kAccountNetNotify:
                    EXPECT_EQ(read.netNotify, value.yesOrEnabled);
                    break;
                case kAccountForwarding:
                    EXPECT_EQ(read.forwarding, value.yes);
                    break;
                case kAccountForwardExternal:
                    EXPECT_EQ(read.forwardExternal, value.yes);
                    break;
                case kAccountKeepCopy:
                    EXPECT_EQ(read.keepCopy, value.yes);
                    // Field 11 is still the base's "No", so this must stay false whatever is put
                    // in field 10.
                    EXPECT_FALSE(read.forwardAsAttachment);
                    break;
                case kAccountForwardAsAttachment:
                    EXPECT_EQ(read.forwardAsAttachment, value.yes);
                    // Field 10 is still the base's "Yes", so this must stay true whatever is put
                    // in field 11.
                    EXPECT_TRUE(read.keepCopy);
                    break;
                case kAccountNetWarePassword:
                    EXPECT_EQ(read.useNetWarePassword, value.yes);
                    break;
                case kAccountMailboxLimit:
                    EXPECT_EQ(read.mailboxSizeLimitKb, value.number);
                    break;
                // Text fields in the range have no expected reading here; they get just the
                // write-and-read check below.
                default:
                    break;
            }
            // The first reading may normalise the text, for example "3000000000" to 2147483647, so
            // the second is compared with the first reading and not with the typed line.
            const UserAccountLine again = ReadUserAccountLine(WriteUserAccountLine(read));
            ExpectSameAccount(again, read, text);
        }
    }
}

TEST(AccountLines, ShortLongAndEmptyAccountLines) {
    const UserAccountLine bare = ReadUserAccountLine("anna");
    EXPECT_EQ(bare.accountName, "anna");
    EXPECT_TRUE(bare.fullName.empty());
    EXPECT_FALSE(bare.enabled || bare.keepCopy || bare.netNotify);
    EXPECT_EQ(bare.mailboxSizeLimitKb, 0);
    // Missing fields read as empty, off or 0, yet the writer puts out all seventeen, the last one
    // empty after the final comma.
    EXPECT_EQ(WriteUserAccountLine(bare),
              "anna,,,,Disabled,Disabled,Disabled,,No,No,No,No,,,No,0,");
    // An eighteenth field is not read: the rule's name ends at its comma.
    const UserAccountLine longer =
        ReadUserAccountLine("joe,,joe,,Yes,,,,,,,,,,,,Rule,extra,more");
    EXPECT_EQ(longer.ravelinRule, "Rule");
    EXPECT_TRUE(longer.enabled);
    // The field order of every USERS.DAT: 10 keeps a copy, 11 attaches.
    const UserAccountLine order = ReadUserAccountLine("joe,,,,,,,,Yes,No,Yes,No");
    EXPECT_TRUE(order.keepCopy);
    EXPECT_FALSE(order.forwardAsAttachment);
    // Forty characters end at the "N" of field 9, so this checks the written order up to there;
    // fields 10 and 11 are checked by the two readings above.
    EXPECT_EQ(WriteUserAccountLine(order).substr(0, 40), "joe,,,,Disabled,Disabled,Disabled,,Yes,N");
}

TEST(AccountLines, DomainLinesReadByTheServersRulesAndWriteBack) {
    for (const HandWritten& value : kHandWritten) {
        SCOPED_TRACE(value.text);
        const DomainLine hosted = ReadHostedDomainLine("a.test," + value.text + ",Discard");
        EXPECT_EQ(hosted.enabled, value.yesOrEnabled);
        EXPECT_EQ(hosted.action, DomainActionRead::kDiscard);
        // The tested value goes into the fourth field, the local user lookup, while the enabled
        // field stays fixed.
        const DomainLine remote =
            ReadRemoteDomainLine("b.test,Enabled,host.test," + value.text + ",Reply,joe");
        EXPECT_EQ(remote.lookUpLocalUsers, value.yesOrEnabled);
        EXPECT_EQ(remote.action, DomainActionRead::kReply);
        EXPECT_EQ(remote.forwardAccountName, "joe");
        for (const DomainLine& read : {hosted, remote}) {
            // The remote line above names host.test and the hosted one has no host, so a filled
            // host picks the matching writer and reader.
            const bool isRemote = !read.destinationHost.empty();
            const std::string written =
                isRemote ? WriteRemoteDomainLine(read) : WriteHostedDomainLine(read);
            const DomainLine again =
                isRemote ? ReadRemoteDomainLine(written) : ReadHostedDomainLine(written);
            EXPECT_EQ(again.enabled, read.enabled);
            EXPECT_EQ(again.lookUpLocalUsers, read.lookUpLocalUsers);
            EXPECT_EQ(again.action, read.action);
            EXPECT_EQ(again.forwardAccountName, read.forwardAccountName);
        }
    }
    // The action also goes by its first character: "R" and "Reply" agree and "discard" works in
    // lower case. A leading blank or an empty field falls back to the postmaster.
    for (const auto& [text, action] :
         std::vector<std::pair<std::string, DomainActionRead>>{{"discard", DomainActionRead::kDiscard},
                                                               {"R", DomainActionRead::kReply},
                                                               {"Reply", DomainActionRead::kReply},
                                                               {" Discard", DomainActionRead::kPostmaster},
                                                               {"", DomainActionRead::kPostmaster}})
        EXPECT_EQ(ReadHostedDomainLine("a.test,Enabled," + text).action, action) << text;
    const DomainLine shortRemote = ReadRemoteDomainLine("c.test,Yes");
    EXPECT_TRUE(shortRemote.enabled);
    EXPECT_TRUE(shortRemote.destinationHost.empty() && shortRemote.forwardAccountName.empty());
    // The typed "Yes" is written as "Enabled", and the missing lookup and action get their
    // defaults spelled out.
    EXPECT_EQ(WriteRemoteDomainLine(shortRemote), "c.test,Enabled,,Disabled,Postmaster,");
    // The account name ends at its comma, so a seventh field is dropped.
    EXPECT_EQ(ReadRemoteDomainLine("d.test,E,h,E,D,joe,extra").forwardAccountName, "joe");
    EXPECT_FALSE(ReadHostedDomainLine("e.test").enabled);
}

TEST(AccountLines, AliasGroupAndRuleLines) {
    // Without a comma there is no target, and the reader returns no alias at all.
    EXPECT_FALSE(ReadAliasLine("nocomma"));
    const auto alias = ReadAliasLine("boss,joe,extra");
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->alias, "boss");
    // Only the first comma splits the line; unlike the last field of an account line, the target
    // keeps later commas and is written back whole.
    EXPECT_EQ(alias->target, "joe,extra");
    EXPECT_EQ(WriteAliasLine(*alias), "boss,joe,extra");
    // An empty alias before the comma is still a reading, not a failure.
    EXPECT_EQ(ReadAliasLine(",joe")->alias, "");

    for (const HandWritten& value : kHandWritten) {
        // The middle field stays "No" while both neighbours change, so a reader that mixes up the
        // positions fails on the "Yes" rows.
        const GroupAccessLine group = ReadGroupAccessLine("Sales," + value.text + ",No," + value.text);
        EXPECT_EQ(group.mailAccess, value.yesOrEnabled) << value.text;
        EXPECT_FALSE(group.userUpdate);
        EXPECT_EQ(group.passwordUpdate, value.yesOrEnabled) << value.text;
    }
    const GroupAccessLine shortGroup = ReadGroupAccessLine("Staff,Enabled");
    EXPECT_EQ(shortGroup.group, "Staff");
    EXPECT_TRUE(shortGroup.mailAccess);
    EXPECT_FALSE(shortGroup.passwordUpdate);

    // Under this key, matched in any case, the value holds both parts and splits at its first
    // comma, so the replacement keeps ",x".
    const auto rule = ReadReplaceRuleLine("replacerule", "*@old.test,*@new.test,x");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->pattern, "*@old.test");
    EXPECT_EQ(rule->replacement, "*@new.test,x");
    EXPECT_EQ(WriteReplaceRuleLine(*rule), "*@old.test,*@new.test,x");
    EXPECT_FALSE(ReadReplaceRuleLine("ReplaceRule", "nocomma"));
    // With another key, the key itself is the pattern and the whole value is the replacement, so
    // no comma is needed.
    const auto keyed = ReadReplaceRuleLine("joe@old.test", "joe@new.test");
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->pattern, "joe@old.test");
    // The writer has one form for both kinds: a keyed rule comes out as pattern and replacement
    // joined by a comma, which reads back under the replacerule key.
    EXPECT_EQ(WriteReplaceRuleLine(*keyed), "joe@old.test,joe@new.test");
}

}  // namespace
}  // namespace veltrane::common
