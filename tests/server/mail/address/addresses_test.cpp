// Address classification, rewrite rules and the reduction of header addresses.
#include "server/mail/address/addresses.h"

#include <gtest/gtest.h>

#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

// One row of a table: the address as given, the class expected for it and the two parts it must be
// split into. Rejected addresses have rows too, since what is left in the parts matters as well.
struct Classified {
    const char* address;
    RecipientClass cls;
    const char* user;
    const char* domain;
};

// Taking the table as a reference to an array lets the compiler work out its length, and the
// function pointer lets both lookups share one check. The parts are new for each row, so nothing
// carries over from the one before.
template <std::size_t N>
void ExpectClassified(MailFixture& f, const Classified (&table)[N],
                      RecipientClass (*lookup)(const MailContext&, std::string_view,
                                               AddressParts*)) {
    for (const auto& row : table) {
        AddressParts parts;
        EXPECT_EQ(lookup(f.context, row.address, &parts), row.cls) << row.address;
        EXPECT_EQ(parts.user, row.user) << row.address;
        EXPECT_EQ(parts.domain, row.domain) << row.address;
    }
}

TEST(LookupRecipient, ClassifiesAndSplitsAddresses) {
    MailFixture f;
    f.AddHostedDomain("example.com");
    f.AddRemoteDomain("branch.example");
    f.state.alternateServerUsername.Set("mailer");
    f.state.serverScope = engine::ServerScope::Primary;
    // Domains are compared without regard to case but returned as written, as EXAMPLE.COM shows.
    // The first bracketed address wins, an unpaired bracket makes the address invalid, and an @
    // inside quotes does not split it. The server's own names, the alternate one included, come
    // back as "VeltraneServer", and a bare server name gets example.com as its domain. "user@" is
    // invalid but still leaves its text in the user part.
    const Classified table[] = {
        {"<alice@example.com>", kLocalRecipient, "alice", "example.com"},
        {"alice@EXAMPLE.COM", kLocalRecipient, "alice", "EXAMPLE.COM"},
        {"<bob@branch.example>", kRemoteRecipient, "bob", "branch.example"},
        {"carol@elsewhere.org", kExternalRecipient, "carol", "elsewhere.org"},
        {"Carol Jones <carol@elsewhere.org> <other@x.y>", kExternalRecipient, "carol",
         "elsewhere.org"},
        {"dave (the boss) @elsewhere.org", kExternalRecipient, "dave", "elsewhere.org"},
        {"  <  eve@elsewhere.org  >  ", kExternalRecipient, "eve", "elsewhere.org"},
        {"\"odd@name\"@elsewhere.org", kExternalRecipient, "\"odd@name\"", "elsewhere.org"},
        {"user@", kInvalidRecipient, "user@", ""},
        {"user", kInvalidRecipient, "user", ""},
        {"<>", kInvalidRecipient, "", ""},
        {"<a@b", kInvalidRecipient, "", ""},
        {"a@b>", kInvalidRecipient, "", ""},
        {"a) @b", kInvalidRecipient, "", ""},
        {"VeltraneServer", kServerRecipient, "VeltraneServer", "example.com"},
        {"<VELTRANESERVER@example.com>", kServerRecipient, "VeltraneServer", "example.com"},
        {"mailer@example.com", kServerRecipient, "VeltraneServer", "example.com"},
        {"VeltraneServer@elsewhere.org", kExternalRecipient, "VeltraneServer", "elsewhere.org"},
        {"<bad\r\nline@example.com>", kInvalidRecipient, "", ""},
        {"<a\x01@example.com>", kInvalidRecipient, "", ""},
        {"<x@mx.far.net:2525>", kInvalidRecipient, "", ""},
        {"<x@[192.0.2.1]>", kExternalRecipient, "x", "[192.0.2.1]"},
    };
    ExpectClassified(f, table, LookupRecipient);
    // 512 characters are over the length limit, so the text is refused and the reason logged.
    EXPECT_EQ(LookupRecipient(f.context, std::string(512, 'a')), kInvalidRecipient);
    EXPECT_TRUE(f.Logged("Recipient name exceeds allowable limit"));
    EXPECT_TRUE(f.Logged("No recipient in address field"));
}

// The same name changes class with the scope. Under Primary, the hosted domain's address is an
// ordinary local one; under Hosted it belongs to the server, while the routed domain's is still
// remote. RoutedAndHosted takes in the routed domain, and Any accepts a domain that was not set up
// at all.
TEST(LookupRecipient, ServerScopeDecidesWhichDomainsHoldTheServersAddress) {
    MailFixture f;
    f.AddHostedDomain("hosted.test");
    f.AddRemoteDomain("routed.test");
    struct Row {
        engine::ServerScope scope;
        const char* address;
        RecipientClass cls;
    } rows[] = {
        {engine::ServerScope::Primary, "VeltraneServer@hosted.test", kLocalRecipient},
        {engine::ServerScope::Primary, "VeltraneServer@example.com", kServerRecipient},
        {engine::ServerScope::Hosted, "VeltraneServer@hosted.test", kServerRecipient},
        {engine::ServerScope::Hosted, "VeltraneServer@routed.test", kRemoteRecipient},
        {engine::ServerScope::RoutedAndHosted, "VeltraneServer@routed.test", kServerRecipient},
        {engine::ServerScope::Any, "VeltraneServer@far.away", kServerRecipient},
    };
    for (const auto& row : rows) {
        f.state.serverScope = row.scope;
        EXPECT_EQ(LookupRecipient(f.context, row.address), row.cls) << row.address;
    }
}

TEST(GetAddressParameters, TextAfterTheClosingBracket) {
    EXPECT_EQ(GetAddressParameters("<a@b> NOTIFY=SUCCESS ORCPT=rfc822;a@b"),
              std::optional<std::string>("NOTIFY=SUCCESS ORCPT=rfc822;a@b"));
    // Brackets are paired by depth. Stopping at the first closing bracket would give "@b>
    // RET=HDRS" instead of "RET=HDRS".
    EXPECT_EQ(GetAddressParameters("<a<x>@b> RET=HDRS"), std::optional<std::string>("RET=HDRS"));
    EXPECT_EQ(GetAddressParameters("<a@b>"), std::nullopt);
    // Blanks alone after the bracket count as no parameters, and an address without brackets, as
    // in the next check, has none whatever follows it.
    EXPECT_EQ(GetAddressParameters("<a@b> "), std::nullopt);
    EXPECT_EQ(GetAddressParameters("a@b RET=FULL"), std::nullopt);
}

// Each star captures text, numbered from the left: "*at*" on "xxatyy" gives %1 as "xx" and %2 as
// "yy", so "%1-%2@z" becomes "xx-yy@z". An empty pattern matches any address. The code is 0 for a
// match, -1 for no match, -2 for a replacement ending in a bare percent sign and -3 for a percent
// sign followed by a letter.
TEST(ReplaceRules, CapturesAndCodes) {
    struct Row {
        const char* pattern;
        const char* replacement;
        const char* address;
        int code;
        const char* result;
    } rows[] = {
        {"*@old.com", "%1@new.com", "bob@OLD.com", 0, "bob@new.com"},
        {"*@*.com", "%2.%1@x.org", "bob@mail.com", 0, "mail.bob@x.org"},
        {"*at*", "%1-%2@z", "xxatyy", 0, "xx-yy@z"},
        {"bob@*", "robert@%1", "bob@site.net", 0, "robert@site.net"},
        {"", "all@one", "anyone@any", 0, "all@one"},
        {"*@old.com", "%1@new.com", "bob@other.com", -1, "bob@other.com"},
        {"*@old.com", "%1@new%", "bob@old.com", -2, "bob@old.com"},
        {"*@old.com", "%z@new.com", "bob@old.com", -3, "bob@old.com"},
        {"*@old.com", "@new.com", "bob@old.com", 0, "bob@old.com"},
        {"*@old.com", "%1@", "bob@old.com", 0, "bob@old.com"},
        {"*@old.com", "%9", "bob@old.com", 0, "bob@old.com"},
    };
    MailFixture f;
    for (const auto& row : rows) {
        std::string output;
        EXPECT_EQ(ApplyReplaceRule(row.address, output, row.replacement, row.pattern), row.code)
            << row.pattern;
        // The output is filled in on failure too, with the original address. The last three rows
        // return 0 and still give the original back, because the rule would have left no name, no
        // domain or nothing at all; code 0 therefore does not mean that the address changed.
        EXPECT_EQ(output, row.result) << row.pattern << " / " << row.replacement;
    }
    EXPECT_TRUE(f.Logged("Rule removed name, resetting recipient"));
    EXPECT_TRUE(f.Logged("Rule removed domain, resetting recipient"));
    EXPECT_TRUE(f.Logged("Rule converted recipient to nothing, resetting recipient"));
}

// A recipient list line is one line: an address or parameters that would
// break it give no line at all (logged), and an address a rule or a header
// gives with a control byte in it is no recipient.
TEST(ListLine, AnItemThatWouldBreakItsLineIsLeftOut) {
    MailFixture f;
    EXPECT_EQ(ListLine("a@x.org", std::string("NOTIFY=NEVER")), "<a@x.org> NOTIFY=NEVER\r\n");
    EXPECT_EQ(ListLine(""), "<>\r\n");
    // The length is given for the last string because a constructor reading a C string would stop
    // at the NUL and test just "a".
    for (const std::string& address :
         {std::string("a\r\nb@x.org"), std::string("a\nb@x.org"), std::string("a\0b@x.org", 9)})
        EXPECT_EQ(ListLine(address), "");
    // Written out as it stands, this parameter would add a second line to the list, and with it a
    // recipient nobody named.
    EXPECT_EQ(ListLine("a@x.org", std::string("NOTIFY=NEVER\r\n<b@y.org>")), "");
    EXPECT_TRUE(f.Logged(
        "A recipient list line holding a line break or NUL is left out: a\\0D\\0Ab@x.org"));

    AddressParts parts;
    std::string address("x\0y@else.org", 12);
    // The result is 0 and both parts stay empty, so nothing of the refused address is left for a
    // caller to use.
    EXPECT_EQ(ApplyReplaceRules(f.context, parts, address), 0);
    EXPECT_TRUE(parts.user.empty() && parts.domain.empty());
    address = "x\ty@else.org";
    EXPECT_EQ(ApplyReplaceRules(f.context, parts, address), 0);
    // The same address without the control byte is accepted, which shows that the byte was the
    // reason for the two refusals.
    address = "xy@else.org";
    EXPECT_EQ(ApplyReplaceRules(f.context, parts, address), 1);
    EXPECT_EQ(parts.Address(), "xy@else.org");
}

TEST(ReplaceRules, FirstMatchingRuleInFileOrderWins) {
    std::vector<engine::ReplaceRule> rules{
        {"*@a.com", "%1@ignored%"}, {"*@a.com", "%1@b.com"}, {"*", "x@y"}};
    std::string output;
    EXPECT_EQ(RunReplaceRules(rules, "u@a.com", output), 0);
    EXPECT_EQ(output, "u@b.com");
    EXPECT_EQ(RunReplaceRules({}, "u@a.com", output), -4);
    EXPECT_EQ(RunReplaceRules({{"*@q", "%1@r"}}, "u@a.com", output), -1);
}

TEST(ReduceToAddress, KeepsOnlyTheAddress) {
    const std::pair<const char*, const char*> rows[] = {
        {"  \"Jones, Carol\" <carol@x.org>  ", "carol@x.org"},
        {"carol@x.org (Carol)", "carol@x.org"},
        {"car ol@x.org", "carol@x.org"},
        {"\"quoted\"@x.org", "quoted@x.org"},
        {"a@b (unterminated", "a@b"},
        // A backslash takes the next character as it stands, a quote or a
        // parenthesis included.
        {"\"Al\\\" <evil@x.test>\" <desk@x.org>", "desk@x.org"},
        {"desk@x.org (Al\\) <evil@x.test>)", "desk@x.org"},
        // A bracket left over came from a quoted name: there is no address.
        {"\"Name <evil@x.test>\"", ""},
    };
    for (const auto& [in, out] : rows) {
        std::string text = in;
        // The result is 1 even for the row that ends up empty, so a caller has to look at the text
        // to learn whether an address was found.
        EXPECT_EQ(ReduceToAddress(text), 1);
        EXPECT_EQ(text, out) << in;
    }
}

TEST(LookupHeaderAddress, AQuotedNameNeverGivesTheAddress) {
    MailFixture f;
    f.AddHostedDomain("veltrane.test");
    const Classified table[] = {
        {"\"Name <evil@x.test>\" <desk@veltrane.test>", kLocalRecipient, "desk", "veltrane.test"},
        {"\"Jones, Carol (home)\" <carol@x.org>, bob@y.org", kExternalRecipient, "carol", "x.org"},
        {"desk@veltrane.test (\"Desk\" <evil@x.test>)", kLocalRecipient, "desk", "veltrane.test"},
        // As a name with a quote in it is written: escaped.
        {"\"Al\\\" <evil@x.test>\" <desk@veltrane.test>", kLocalRecipient, "desk", "veltrane.test"},
        {"\"Jones\\\", Carol\" <carol@x.org>, bob@y.org", kExternalRecipient, "carol", "x.org"},
        {"\"Name <evil@x.test>\"", kInvalidRecipient, "", ""},
        {"\"Name <evil@x.test>\", bob@y.org", kExternalRecipient, "bob", "y.org"},
        // Without a quoted string the older scan decides, as for any address.
        {"Carol Jones <carol@x.org> <other@x.y>", kExternalRecipient, "carol", "x.org"},
        {"dave (the boss) @x.org", kExternalRecipient, "dave", "x.org"},
    };
    ExpectClassified(f, table, LookupHeaderAddress);
}

}  // namespace
}  // namespace veltrane::mail
