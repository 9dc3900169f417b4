// The pick-up folder, AutoCC, Ravelin rule and MIME table lines written by
// hand: what a fresh console shows and what the server acts on, value by
// value, after a start and after a live change. Then the size exceptions'
// limit against a running server, and Halvern's host-keyed collector
// passwords.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/model/field_check.h"
#include "admin/model/records.h"
#include "common/des.h"
#include "common/password_codec.h"
#include "common/processing_lines.h"
#include "platform/sys/ascii.h"
#include "server/engine/live/live_update.h"
#include "tests/suite/both_programs.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/norvik_process.h"
#include "tests/support/sys_temp_folder.h"
#include "wizards/halvern/converter.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using Files = test::ConfigFiles;
using Text = std::optional<std::string>;

// One field of a line, as the console shows it and as the server acts on
// it, each as one text (a switch "1" or "0"); none when that program holds
// no entry for the line.
struct Row {
    const char* name;
    std::vector<std::string> files;  // the line goes into each (the console's, the server's)
    const char* key;
    std::vector<std::string> fields;  // a line whose fields are all in use
    std::size_t index;                // the field under test
    std::function<Text(const admin::AdminModel&)> console;
    std::function<Text(const engine::EngineState&)> server;
};

const admin::StringTableRow* Head(const std::unique_ptr<admin::StringTable>& table) {
    return table->GetHead();
}

std::optional<engine::ScanFolder> ServerFolder(const engine::EngineState& s) {
    auto folders = s.scanFolders.Snapshot();
    if (folders.empty()) return std::nullopt;
    return folders.front();
}

Text ConsoleFolderColumn(const admin::AdminModel& m, int column) {
    const admin::StringTableRow* row = Head(m.ScanDirTable);
    if (!row) return std::nullopt;
    return row->Column(column);
}

// The console's AutoCC entry: an entry without a copy-to address, which the
// server holds none of, is shown so that its first address can be added.
const admin::AutoCCRecord* ConsoleAutoCC(const admin::AdminModel& m) {
    const admin::StringTableRow* row = Head(m.AutoCCTable);
    const auto* record = row ? row->RecordAs<admin::AutoCCRecord>() : nullptr;
    return record && !record->targets.empty() ? record : nullptr;
}
std::optional<engine::AutoCCEntry> ServerAutoCC(const engine::EngineState& s) {
    auto list = s.autoCC.Snapshot();
    if (list.empty()) return std::nullopt;
    return list.front();
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items)
        if (!item.empty()) text += (text.empty() ? "" : "|") + item;
    return text;
}

const std::string kServerFolder = "SRV/VOL:MAIL";
const char* const kTypes = "../HTTP/RES/TYPES.DAT";

std::vector<Row> Rows() {
    const std::vector<std::string> scan = {kServerFolder, "joe", common::EncodePasswordText("pw"),
                                           "Yes"};
    const std::vector<std::string> autocc = {"list@veltrane.test", "1111100000000000",
                                             "a@x.test|b@x.test"};
    const std::vector<std::string> mime = {"htm", "text/html", "1"};
    auto scanRow = [&](const char* name, std::size_t index, int column,
                       std::function<std::string(const std::string&)> shown,
                       std::function<std::string(const engine::ScanFolder&)> held) {
        return Row{name,
                   {"MAILSCAN.DAT"},
                   "ScanDir",
                   scan,
                   index,
                   [column, shown](const admin::AdminModel& m) -> Text {
                       auto text = ConsoleFolderColumn(m, column);
                       if (!text) return std::nullopt;
                       return shown(*text);
                   },
                   [held](const engine::EngineState& s) -> Text {
                       auto folder = ServerFolder(s);
                       if (!folder) return std::nullopt;
                       return held(*folder);
                   }};
    };
    auto same = [](const std::string& text) { return text; };
    // A field of the first AutoCC entry: the console's record and the
    // address its row shows, the server's entry.
    auto autoccRow =
        [&autocc](const char* name, std::size_t index,
                  std::function<std::string(const admin::AutoCCRecord&, const std::string&)> shown,
                  std::function<std::string(const engine::AutoCCEntry&)> held) {
            return Row{name,
                       {"AUTOCC.DAT"},
                       "AutoCC",
                       autocc,
                       index,
                       [shown](const admin::AdminModel& m) -> Text {
                           const auto* r = ConsoleAutoCC(m);
                           if (!r) return std::nullopt;
                           return shown(*r, Head(m.AutoCCTable)->Column(0));
                       },
                       [held](const engine::EngineState& s) -> Text {
                           auto e = ServerAutoCC(s);
                           if (!e) return std::nullopt;
                           return held(*e);
                       }};
        };
    // The extension and type of the first MIME type, as one text.
    auto mimeRow = [&mime](const char* name, std::size_t index) {
        return Row{name,
                   {"MIMEType.dat", kTypes},
                   "MimeType",
                   mime,
                   index,
                   [](const admin::AdminModel& m) -> Text {
                       const admin::StringTableRow* row = Head(m.MimeTypeTable);
                       if (!row) return std::nullopt;
                       return row->Column(0) + "," + row->Column(1);
                   },
                   [](const engine::EngineState& s) -> Text {
                       auto types = s.mimeTypes.Snapshot();
                       if (types.empty()) return std::nullopt;
                       return types.front().first + "," + types.front().second;
                   }};
    };
    return {
        scanRow("ScanDir login", 1, 1, same, [](const engine::ScanFolder& f) { return f.login; }),
        scanRow(
            "ScanDir password", 2, 2, [](const std::string& shown) { return sys::Upper(shown); },
            [](const engine::ScanFolder& f) { return f.password; }),
        scanRow("ScanDir folder", 0, 0, same, [](const engine::ScanFolder& f) { return f.path; }),
        autoccRow("AutoCC options", 1,
                  [](const admin::AutoCCRecord& r, const std::string&) {
                      std::string flags;
                      for (std::int32_t f :
                           {r.mailing_list, r.local_mail, r.downloaded_mail,
                            r.smtp_mail_from_external, r.pop_download_activates_external})
                          flags += f ? '1' : '0';
                      return flags;
                  },
                  [](const engine::AutoCCEntry& e) {
                      std::string flags;
                      for (bool f : {e.mailingList, e.smtpMail, e.downloadedMail,
                                     e.externalSmtpSenders, e.redirectDownloaded})
                          flags += f ? '1' : '0';
                      return flags;
                  }),
        autoccRow(
            "AutoCC targets", 2,
            [](const admin::AutoCCRecord& r, const std::string&) { return Joined(r.targets); },
            [](const engine::AutoCCEntry& e) { return Joined(e.targets); }),
        autoccRow(
            "AutoCC address", 0,
            [](const admin::AutoCCRecord&, const std::string& shown) { return shown; },
            [](const engine::AutoCCEntry& e) { return e.watchedAddress; }),
        {"Ravelin rule name",
         {"RAVELIN.DAT"},
         "RavelinRule",
         {"r", "R", "Checks, then stores"},
         0,
         [](const admin::AdminModel& m) -> Text {
             const admin::StringTableRow* row = Head(m.RavelinRuleTable);
             if (!row) return std::nullopt;
             return row->Column(0);
         },
         [](const engine::EngineState& s) -> Text {
             auto rules = s.ravelinRules.Snapshot();
             if (rules.empty()) return std::nullopt;
             return rules.front().name;
         }},
        mimeRow("MIME type extension", 0),
        mimeRow("MIME type", 1),
        {"MIME image link",
         {"MIMEType.dat", kTypes},
         "MIMEImageLink",
         {"*.txt", "text.gif", "Text"},
         0,
         [](const admin::AdminModel& m) -> Text {
             const admin::StringTableRow* row = Head(m.MimeImageLinkTable);
             if (!row) return std::nullopt;
             return row->Column(0) + "," + row->Column(1) + "," + row->Column(2);
         },
         [](const engine::EngineState& s) -> Text {
             auto links = s.mimeImageLinks.Snapshot();
             auto fallback = s.defaultImageLink.Snapshot();
             if (links.empty() && !fallback) return std::nullopt;
             const engine::MimeImageLink& l = links.empty() ? *fallback : links.front();
             return l.pattern + "," + l.second + "," + l.third;
         }},
    };
}

// The values a hand-written field takes; "<short>" ends the line before it.
const char* const kValues[] = {"Y",           "Yes",        "yes", "YES", "1",   "0",       "True",
                               "E",           "Enabled",    "N",   "No",  "   ", "<short>", "Maybe",
                               "99999999999", "4294967297", "abc", "-7",  "",    "*"};

std::string Line(const Row& row, const std::string& value) {
    return test::HandWrittenLine(row.key, row.fields, row.index, value);
}

// An extra field after the line's last one.
std::string LineWithExtra(const Row& row) {
    return Line(row, row.fields[row.index]) + ",extra";
}

class ListFieldsProcessing : public test::BothProgramsTest {
  protected:
    static std::unique_ptr<test::BothRead> ReadWith(const Row& row, const std::string& line) {
        Files all = test::SmallestBase();
        for (const std::string& file : row.files) all[file] = line + "\r\n";
        return ReadBoth(all);
    }
};

TEST_F(ListFieldsProcessing, EveryFieldWrittenByHandIsShownAsTheServerActsOnIt) {
    for (const Row& row : Rows()) {
        std::vector<std::string> lines;
        for (const char* value : kValues) lines.push_back(Line(row, value));
        lines.push_back(LineWithExtra(row));
        for (const std::string& line : lines) {
            auto read = ReadWith(row, line);
            SCOPED_TRACE(std::string(row.name) + ": " + line);
            EXPECT_EQ(read->serverResult, 0);
            EXPECT_EQ(row.console(read->console), row.server(*read->server));
        }
    }
}

// The table above would pass on two programs that both dropped the line.
TEST_F(ListFieldsProcessing, TheLinesOfTheTableAreHeldByBothPrograms) {
    for (const Row& row : Rows()) {
        auto read = ReadWith(row, Line(row, row.fields[row.index]));
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.server(*read->server).has_value());
        EXPECT_EQ(row.console(read->console), row.server(*read->server));
    }
}

// A pick-up folder is held alike after a start and after the console's live
// change, and the console shows what both hold: the priority is the word Yes
// alone; a server path keeps its password, its login field empty or not.
TEST_F(ListFieldsProcessing, AFolderIsHeldAlikeLiveAndAfterARestart) {
    const std::string pw = common::EncodePasswordText("secret");
    const std::string lines[] = {
        kServerFolder + ",joe," + pw + ",y",   kServerFolder + ",joe," + pw + ",Yes",
        kServerFolder + ",joe," + pw + ",No",  kServerFolder + ",," + pw + ",Yes",
        "/srv/pickup,,," + std::string("yes"),
    };
    auto text = [](const engine::ScanFolder& f) {
        return f.path + "|" + f.searchPattern + "|" + f.serverName + "|" + f.login + "|" +
               f.password;
    };
    for (const std::string& value : lines) {
        SCOPED_TRACE(value);
        Files files = test::SmallestBase();
        files["MAILSCAN.DAT"] = "[Scan Directories]\r\nScanDir=" + value + "\r\n";
        auto restarted = ReadBoth(files);
        auto started = ServerFolder(*restarted->server);
        ASSERT_TRUE(started.has_value());

        auto live = std::make_unique<engine::testing::EngineFixture>();
        engine::CreateGlobalStructures(live->state);
        engine::ApplyUpdateLine(live->context, "ADD,ScanDir," + value);
        auto added = ServerFolder(live->state);
        ASSERT_TRUE(added.has_value());
        EXPECT_EQ(text(*added), text(*started));
        engine::ApplyUpdateLine(live->context, "MOD,ScanDir," + value);
        EXPECT_EQ(text(*ServerFolder(live->state)), text(*started));
        engine::FreeGlobalStructures(live->state);

        const admin::StringTableRow* row = Head(restarted->console.ScanDirTable);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Column(3) == "T", common::ReadScanDirLine(value).priority);
        if (!started->serverName.empty()) {
            EXPECT_EQ(row->Column(1), started->login);
            EXPECT_EQ(sys::Upper(row->Column(2)), started->password);
        }
    }
}

// AutoCC lines whose option field is short are no entries of the server and
// are told, not hidden.
TEST_F(ListFieldsProcessing, AShortAutoCCOptionFieldIsToldAsUnread) {
    Files files = test::SmallestBase();
    files["AUTOCC.DAT"] =
        "[CCList]\r\nAutoCC=five@veltrane.test,11111,a@x.test\r\n"
        "AutoCC=eight@veltrane.test,11111111,a@x.test\r\n"
        "AutoCC=nine@veltrane.test,111111111,a@x.test\r\n";
    auto read = ReadBoth(files);
    auto entries = read->server->autoCC.Snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().watchedAddress, "nine@veltrane.test");
    ASSERT_EQ(read->console.AutoCCTable->RowCount(), 1);
    EXPECT_EQ(read->console.AutoCCTable->GetHead()->Column(0), "nine@veltrane.test");
    std::vector<std::string> told;
    for (const auto& line : read->console.UnreadConfigLines)
        told.push_back(admin::UnreadLineText(line));
    EXPECT_EQ(told,
              (std::vector<std::string>{
                  "config\\AutoCC.dat: AutoCC=five@veltrane.test,11111,a@x.test: not read by "
                  "the server: the option field has fewer than its nine characters",
                  "config\\AutoCC.dat: AutoCC=eight@veltrane.test,11111111,a@x.test: not "
                  "read by the server: the option field has fewer than its nine characters"}));
}

// ---- Size exceptions

// The limit a line gives, as the console shows it and as the server holds it
// for 10.1.2.3 (in kilobytes); none where that program holds no entry.
TEST_F(ListFieldsProcessing, ASizeLimitIsNeverNegativeAndReadsAsItsBoundPastTheRange) {
    struct Case {
        const char* size;
        std::optional<std::int64_t> kilobytes;
    };
    const Case cases[] = {{"2048", 2048},
                          {"0", 0},
                          {"abc", 0},
                          {"", 0},
                          {"-5", std::nullopt},
                          {"-0", 0},
                          {"-7abc", std::nullopt},
                          {"100000000", 100000000},
                          {"100000001", 100000000},
                          {"99999999999", 100000000},
                          {"4294967297", 100000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Files files = test::SmallestBase();
        files["CONNECT.DAT"] = "[Options]\r\nInboundSMTPSizeException=10.1.2.3,255.255.255.255," +
                               std::string(c.size) + "\r\n";
        auto read = ReadBoth(files);
        engine::IpSecurityEntry matched;
        (void)read->server->inboundSizeExceptions->CheckIpSecurity("10.1.2.3", &matched);
        const std::optional<std::int64_t> server =
            matched.address.empty() ? std::nullopt : std::optional(matched.value / 1024);
        EXPECT_EQ(server, c.kilobytes);
        const admin::StringTableRow* row = read->console.SizeExceptionTable->GetHead();
        const std::optional<std::int64_t> console =
            row ? std::optional<std::int64_t>(std::stoll(row->Column(2))) : std::nullopt;
        EXPECT_EQ(console, c.kilobytes);
        // A line the server discards is told.
        EXPECT_EQ(read->console.UnreadConfigLines.size(), c.kilobytes ? 0u : 1u);
    }
    // Typed, the limit is refused where the server would read it otherwise.
    EXPECT_TRUE(admin::FieldTextProblem("-5", admin::FieldRule::kNumber).has_value());
    EXPECT_TRUE(admin::FieldTextProblem("100000001", admin::FieldRule::kNumber).has_value());
    EXPECT_FALSE(admin::FieldTextProblem("0", admin::FieldRule::kNumber).has_value());
    EXPECT_FALSE(admin::FieldTextProblem("100000000", admin::FieldRule::kNumber).has_value());
}

// A session from `source`: EHLO's replies, then the reply to a message of
// about a kilobyte for alice.
std::pair<std::string, std::string> SendKilobyte(int port, const char* source) {
    int fd = test::ConnectLoopback(port, source);
    if (fd < 0) return {"connect failed", ""};
    auto send = [fd](const std::string& text) { (void)!::send(fd, text.data(), text.size(), 0); };
    (void)test::ReadReplyLine(fd);
    send("EHLO client.test\r\n");
    std::string ehlo;
    for (int i = 0; i < 20; ++i) {
        std::string line = test::ReadReplyLine(fd);
        ehlo += line;
        if (line.size() < 4 || line[3] != '-') break;
    }
    std::string replies;
    for (const char* line :
         {"MAIL FROM:<bob@veltrane.test>\r\n", "RCPT TO:<alice@veltrane.test>\r\n", "DATA\r\n"}) {
        send(line);
        replies += test::ReadReplyLine(fd);
    }
    send("Subject: a kilobyte\r\n\r\n" + std::string(1000, 'k') + "\r\n.\r\n");
    replies += test::ReadReplyLine(fd);
    send("QUIT\r\n");
    ::close(fd);
    return {ehlo, replies};
}

// A negative limit for one client, written by hand: the running server
// offers that client no negative SIZE and takes a kilobyte from it, before
// and after a live change of the list and a restart; the console tells the
// line as unread and refuses the same limit typed.
TEST_F(ListFieldsProcessing, ANegativeSizeExceptionLimitsNothing) {
    const fs::path norvik = test::NorvikPath();
    if (!fs::exists(norvik)) GTEST_SKIP() << "norvik is not built beside this test";
    test::TempFolder dir;
    const int smtpPort = test::FreeLoopbackPort();
    const fs::path base = test::SampleBaseOnPorts(dir, smtpPort);
    const fs::path connect = test::FindNoCase(base / "config", "CONNECT.DAT");
    test::WriteAll(connect, test::ReadAll(connect) +
                                "\r\n[Options]\r\nInboundSMTPSizeException=127.0.0.3,"
                                "255.255.255.255,-5\r\n");
    const fs::path output = fs::path(dir.path()) / "norvik.out";
    auto log = [&] { return test::ReadAll(output); };
    test::NorvikProcess server;
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, base.string(), 30, output)) << log();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "at start" : "after a restart");
        auto [ehlo, replies] = SendKilobyte(smtpPort, "127.0.0.3");
        EXPECT_NE(ehlo.find("250-SIZE 10485760\r\n"), std::string::npos) << ehlo;
        EXPECT_EQ(ehlo.find("SIZE -"), std::string::npos) << ehlo;
        EXPECT_EQ(replies.find("552"), std::string::npos) << replies;
        EXPECT_NE(replies.find("250 "), std::string::npos) << replies;
        if (run == 0) {
            EXPECT_EQ(server.Stop(), 0);
            fs::remove(test::FindNoCase(base, "norvik.log"));
            fs::rename(output, fs::path(dir.path()) / "first.out");
            ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, base.string(), 30, output))
                << log();
        }
    }
    EXPECT_NE(log().find("Negative size exception limit, discarding"), std::string::npos) << log();
    EXPECT_EQ(server.Stop(), 0);

    admin::AdminModel model;
    admin::InitModelDefaults(model);
    model.BaseDirectory = base.string() + "/";
    admin::LoadAllConfig(model);
    EXPECT_EQ(model.SizeExceptionTable->RowCount(), 0);
    ASSERT_EQ(model.UnreadConfigLines.size(), 1u);
    EXPECT_EQ(admin::UnreadLineText(model.UnreadConfigLines.front()),
              "config\\connect.dat: InboundSMTPSizeException=127.0.0.3,255.255.255.255,-5: not "
              "read by the server: the size limit is negative");
}

// ---- Halvern

// A collector password a numbered file already holds under the host's key (as
// the server reads it) is kept, without the alarm that it could not be
// converted; one under the user's key is converted to the host's key.
TEST_F(ListFieldsProcessing, HalvernKeepsAHostKeyedCollectorPasswordWithoutAnAlarm) {
    const std::string byHost = common::EncryptCollectorPassword("joe-secret", "pop.test");
    const std::string byUser = common::EncryptCollectorPassword("ann-secret", "ann");
    const std::string connect =
        "[POPHosts]\r\nPOPHost1=pop.test\r\nPOPName1=joe\r\nPOPPass1=" + byHost +
        "\r\nPOPEnabled1=Yes\r\nPOPHost2=pop.test\r\nPOPName2=ann"
        "\r\nPOPPass2=" +
        byUser + "\r\nPOPEnabled2=Yes\r\n";
    wizards::ConversionRun run;
    const std::string converted =
        wizards::ConvertText(run, wizards::ConverterKind::Connect, connect);
    EXPECT_EQ(run.transitionNotes.find("could not be converted"), std::string::npos)
        << run.transitionNotes;
    Files files = test::SmallestBase();
    files["CONNECT.DAT"] = converted;
    auto read = ReadBoth(files);
    std::vector<std::string> passwords;
    for (const auto& entry : read->server->popCollectors.Snapshot())
        passwords.push_back(common::DecryptCollectorPassword(entry.fields[3], entry.host));
    std::sort(passwords.begin(), passwords.end());
    EXPECT_EQ(passwords, (std::vector<std::string>{"ann-secret", "joe-secret"})) << converted;
}

}  // namespace
}  // namespace veltrane
