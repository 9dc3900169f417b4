// AUTOCC.DAT with SUBSCRBE.DAT, RESPOND.DAT, MAILSCAN.DAT, RAVELIN.DAT, the
// system message templates and the web resources.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/password_codec.h"
#include "tests/server/engine/config_fixture.h"

namespace veltrane::engine::testing {
namespace {

TEST_F(ConfigTest, AutoCCLinesAndSubscriptions) {
    // Only the first line is usable: the second has five switch digits instead of nine, and the
    // third has no targets. Both are left out without failing the read. In 110000000 the two
    // leading ones turn on mailingList and smtpMail.
    Config("AUTOCC.DAT",
           "AutoCC=list@veltrane.test,110000000,a@x.test|b@x.test\r\n"
           "AutoCC=short@veltrane.test,11000,a@x.test\r\n"
           "AutoCC=empty@veltrane.test,111111111,\r\n");
    Config("SUBSCRBE.DAT",
           "LIST@veltrane.test=+c@x.test\r\nlist@veltrane.test=+A@X.test\r\n"
           "list@veltrane.test=-b@x.test\r\nlist@veltrane.test=-nobody@x.test\r\nother@x.test=+d@x."
           "test\r\n");
    ASSERT_EQ(Read(), 0);
    auto entries = state_.autoCC.Snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].mailingList);
    EXPECT_TRUE(entries[0].smtpMail);
    EXPECT_FALSE(entries[0].downloadedMail);
    EXPECT_EQ(entries[0].targets, (std::vector<std::string>{"c@x.test", "a@x.test"}));
    EXPECT_TRUE(Logged("Update file had 1 additions and 1 deletions"));
    // The reader tells what it attached, to the usable lines only.
    const std::vector<std::string> lines = log_.OfflineLines();
    // A text that was not logged gives the index lines.size(), which is why attaching is checked
    // against the size before the lines after it are compared.
    const auto at = [&lines](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) - lines.begin();
    };
    const auto attaching = at("Attaching AutoCC list to list@veltrane.test");
    ASSERT_LT(attaching, static_cast<long>(lines.size()));
    EXPECT_EQ(at("Attached a@x.test"), attaching + 1);
    EXPECT_EQ(at("Attached b@x.test"), attaching + 2);
    EXPECT_EQ(at("AutoCC attachment completed for list@veltrane.test"), attaching + 3);
    EXPECT_FALSE(Logged("Attaching AutoCC list to short@"));
    EXPECT_FALSE(Logged("Attaching AutoCC list to empty@"));
}

TEST_F(ConfigTest, AutoCCValuesHaveNoLengthLimit) {
    std::string targets;
    // The text ends in a bar after the last member, and the count of 200 below shows that the
    // empty piece behind it is no target.
    for (int i = 0; i < 200; ++i) targets += "member" + std::to_string(i) + "@x.test|";
    Config("AUTOCC.DAT", "AutoCC=big@veltrane.test,100000000," + targets + "\r\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(state_.autoCC.Snapshot().at(0).targets.size(), 200u);
}

TEST_F(ConfigTest, RespondersAreNewestFirst) {
    // Sales comes second in the file but first in the snapshot. Its empty field after Thanks
    // leaves replyAddress without a value rather than with an empty text, and the doubled bar
    // between the attachments yields no empty name.
    Config("RESPOND.DAT",
           "AutoResponder=info@veltrane.test\r\n"
           "AutoResponder=sales@veltrane.test,Yes,E,Thanks,,reply.txt,,,a.pdf||b.pdf,x.test\r\n");
    ASSERT_EQ(Read(), 0);
    auto responders = state_.responders.Snapshot();
    ASSERT_EQ(responders.size(), 2u);
    const auto& sales = responders[0];
    EXPECT_EQ(sales.address, "sales@veltrane.test");
    EXPECT_TRUE(sales.enabled);
    EXPECT_TRUE(sales.retain);
    EXPECT_EQ(sales.subject, "Thanks");
    EXPECT_FALSE(sales.replyAddress.has_value());
    // A bare name is a file of the resource folder, where the console put it.
    EXPECT_EQ(sales.messageFile, state_.folders[kBaseDir] + "resource/reply.txt");
    EXPECT_EQ(sales.attachments, (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_EQ(sales.security, std::vector<std::string>{"x.test"});
    // A line with only an address is accepted but gives a responder that is switched off and has
    // no subject.
    const auto& info = responders[1];
    EXPECT_FALSE(info.enabled);
    EXPECT_FALSE(info.subject.has_value());
    EXPECT_TRUE(info.attachments.empty());
}

TEST_F(ConfigTest, ScanFolders) {
    const std::string password = common::EncodePasswordText("secret");
    // The first two lines name the same folder with and without the closing backslash. Both end up
    // with the same search pattern, and the repeat is kept as an entry of its own. Only the third
    // names a server, so only it keeps its login.
    Config("MAILSCAN.DAT",
           "ScanDir=C:\\PICKUP\r\nScanDir=C:\\PICKUP\\,x,y,no\r\n"
           "ScanDir=SERVER/VOL1:MAIL,joe," +
               password + ",Yes\r\n");
    ASSERT_EQ(Read(), 0);
    auto folders = state_.scanFolders.Snapshot();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].searchPattern, "C:\\PICKUP\\*.MSG");
    EXPECT_EQ(folders[1].searchPattern, "C:\\PICKUP\\*.MSG");
    EXPECT_TRUE(folders[1].login.empty());  // not a server path
    EXPECT_EQ(folders[2].serverName, "SERVER");
    EXPECT_EQ(folders[2].login, "joe");
    // The password is decoded on reading and held in upper case, whatever case it was typed in.
    EXPECT_EQ(folders[2].password, "SECRET");
    EXPECT_TRUE(Logged("Configured 3 mail scan directories"));
}

TEST_F(ConfigTest, RavelinRulesAndTypeSets) {
    // The portal rule names strict before any rule is defined and keeps its own spelling. The
    // first type set finds the rule Strict despite the case, while the one for nosuchrule is
    // dropped without failing the read.
    Config("RAVELIN.DAT",
           "RavelinPortalFromSMTPExternalRule=strict\r\n"
           "RavelinRule=Strict,description\r\n"
           "RavelinTypeSetInfo=strict,Executables,Yes,A,,O,I,Yes,C,REPLACE.TXT,,,,C:\\FILES\\R.TXT,"
           ",,,,,,,"
           "application/x-msdownload,*.exe|*.com\r\n"
           "RavelinTypeSetInfo=nosuchrule,x\r\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(state_.ravelinPortalFromSMTPExternalRule.Value(), "strict");
    auto rules = state_.ravelinRules.Snapshot();
    ASSERT_EQ(rules.size(), 1u);
    ASSERT_EQ(rules[0].typeSets.size(), 1u);
    const auto& set = rules[0].typeSets[0];
    EXPECT_FALSE(set.skipStoring);
    EXPECT_EQ(set.storagePlace, 0);
    EXPECT_EQ(set.naming, 0);
    EXPECT_EQ(set.duplicateHandling, 2);
    EXPECT_TRUE(set.remove);
    EXPECT_EQ(set.removalMethod, 0);
    // A bare file name is placed in the resource folder, while the reply file, given with a drive
    // and path, is kept as written.
    EXPECT_EQ(set.replacementFile, base_.path() + "/resource/REPLACE.TXT");
    EXPECT_EQ(set.replyFile, "C:\\FILES\\R.TXT");
    EXPECT_EQ(set.mimeTypes, std::vector<std::string>{"application/x-msdownload"});
    EXPECT_EQ(set.fileNamePatterns, (std::vector<std::string>{"*.exe", "*.com"}));
}

// Only the line that is true: a missing file is never also "read".
TEST_F(ConfigTest, MissingRavelinDatIsLoggedButNoFailure) {
    EXPECT_EQ(Read(), 0);
    EXPECT_TRUE(Logged("Veltrane: Could not open " + base_.path() + "/config/RAVELIN.DAT"));
    EXPECT_FALSE(Logged("Read RAVELIN.DAT succeeded"));
}

TEST_F(ConfigTest, PresentRavelinDatIsReadWithoutAnOpenFailure) {
    Config("RAVELIN.DAT", "RavelinRule=Strict\r\n");
    EXPECT_EQ(Read(), 0);
    EXPECT_TRUE(Logged("Read RAVELIN.DAT succeeded"));
    EXPECT_FALSE(Logged("Could not open " + base_.path() + "/config/RAVELIN.DAT"));
}

TEST_F(ConfigTest, SystemMessageTemplates) {
    // A template is a description line, then Enabled and Subject, then the body. Each file number
    // maps to the slot one below it, so SYSM0001 fills slot 0.
    Config("SYSM0001", "Greeting\r\nEnabled=Yes\r\nSubject=Hello\r\nLine one\r\n.\r\n.hidden\r\n");
    Config("SYSM0002", "Description=with equals\r\nEnabled=Yes\r\nSubject=x\r\nbody\r\n");
    Config("SYSM0003", "Off\r\nEnabled=No\r\nSubject=x\r\nbody\r\n");
    Config("SYSM0004", "Empty\r\nEnabled=Yes\r\nSubject=\r\n");
    Config("SYSM0005", "Last line\r\nEnabled=Yes\r\nSubject=cut");
    // The lower-case name with .txt is found as well and fills slot 7. Its bare line feeds become
    // CR LF in the body.
    Config("sysm0008.txt", "Console spelling\nEnabled=Y\nSubject=Eight\nunix\nlines\n");
    ASSERT_EQ(Read(), 0);
    auto slots = state_.systemMessages.Snapshot();
    EXPECT_EQ(slots[0].subject, "Hello");
    // A body line that starts with a dot gets a second one, as SMTP needs: a lone dot would end
    // the message there.
    EXPECT_EQ(slots[0].body, "Line one\r\n..\r\n..hidden\r\n");
    EXPECT_TRUE(Logged("Some inconsistencies were corrected in system message"));
    EXPECT_FALSE(slots[1].subject.has_value());  // first line held an "="
    EXPECT_FALSE(slots[2].subject.has_value());  // disabled
    // An empty subject with no body leaves the slot without either value, though the template is
    // enabled.
    EXPECT_FALSE(slots[3].subject.has_value() || slots[3].body.has_value());
    EXPECT_FALSE(slots[4].subject.has_value());  // Subject line without its line feed
    EXPECT_EQ(slots[7].subject, "Eight");
    EXPECT_EQ(slots[7].body, "unix\r\nlines\r\n");
    EXPECT_TRUE(Logged("Successfully imported message file SYSM0001"));
    EXPECT_FALSE(Logged("Message file SYSM0003 disabled"));  // its slot was empty already
}

TEST_F(ConfigTest, WebResources) {
    base_.WriteFile("HTTP/RES/HTTP.DAT", "ClientDisconnectTime=0\r\n");
    // Each entry needs three fields, so one,comma and only,one are skipped without failing the
    // read. The pattern * does not join the list but becomes the default link, which is why a
    // single image link remains.
    base_.WriteFile(
        "HTTP/RES/TYPES.DAT",
        "MimeType=text/plain,txt,Plain,extra\r\nMimeType=one,comma\r\n"
        "MIMEImageLink=*.gif,image.gif,Picture\r\nMIMEImageLink=*,generic.gif,Other,x\r\n"
        "MIMEImageLink=only,one\r\n");
    ASSERT_EQ(Read(), 0);
    // A disconnect time of 0 is not taken over; the setting holds 10 after the read.
    EXPECT_EQ(state_.httpClientDisconnectTime.load(), 10);
    auto types = state_.mimeTypes.Snapshot();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].first, "text/plain");
    EXPECT_EQ(types[0].second, "txt");
    EXPECT_EQ(state_.mimeImageLinks.Snapshot().size(), 1u);
    auto fallback = state_.defaultImageLink.Snapshot();
    ASSERT_TRUE(fallback.has_value());
    // The third field runs to the end of the line, so a further comma belongs to its text.
    EXPECT_EQ(fallback->third, "Other,x");
}

}  // namespace
}  // namespace veltrane::engine::testing
