// Values typed into the assembled console's form pages that the server could
// not start or run on, refused where they are typed: each with its reason,
// the field showing its last value again, nothing queued or saved, and the
// server still starting. The values it takes are saved and applied, and a
// base that already holds bad values opens and saves its other pages without
// a box.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>

#include "admin/res/res_admin.h"
#include "norvik_console_fixture.h"
#include "platform/sys/file.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"

namespace veltrane::admin::testing {
namespace {

namespace fs = std::filesystem;

// Every file of the base's config folder, by name, with its bytes.
std::map<std::string, std::string> ConfigFiles(const std::string& base) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(base + "/config"))
        if (e.is_regular_file()) files[e.path().filename().string()] = ReadResolved(e.path());
    return files;
}

// A line of the setting in the file's section: its line replaced, or one
// added at the section's start.
struct Line {
    std::string file, section, key, value;
};

void Put(const std::string& base, const Line& l) {
    const std::string path = base + "/config/" + l.file;
    std::string text = ReadResolved(path);
    const std::string line = l.key + "=" + l.value + "\r\n";
    std::size_t at = text.find("\n" + l.key + "=");
    if (at != std::string::npos) {
        const std::size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at, line);
    } else {
        at = text.find(l.section + "\r\n");
        ASSERT_NE(at, std::string::npos) << l.section;
        text.insert(at + l.section.size() + 2, line);
    }
    ASSERT_TRUE(sys::WriteFileAtomically(path, text).ok());
}

Line Main(const std::string& section, const std::string& key, const std::string& value) {
    return {"VELTRANE.DAT", section, key, value};
}

class TypedValuesTest : public EndToEndTest {
  protected:
    // A copy of the sample holding these lines.
    void CopySampleWith(const std::vector<Line>& lines) {
        base = CopySample();
        for (const Line& l : lines) Put(base, l);
    }
    // The console on a copy of the sample holding these lines.
    void StartOnSample(const std::vector<Line>& lines = {}) {
        CopySampleWith(lines);
        StartConsole();
    }
    void StartConsole() {
        ASSERT_TRUE(Start({base}));
        ASSERT_EQ(app->InitialisedFlag, 1);
        ui::ActivateTopLevel(*app->GetMainFrame());
    }
    ui::PropertyPage& Page(int index) {
        Sheet().SetActivePage(index);
        return *Sheet().AnyPage(index);
    }
    // Types text into a field and leaves it for the page tree.
    void Type(int page, int id, const std::string& text) {
        ui::Window* field = Page(page).GetDlgItem(id);
        ASSERT_NE(field, nullptr) << page << "/" << id;
        field->SetFocus();
        Page(page).SetDlgItemText(id, text);
        app->GetMainFrame()->GetPageTree().Tree().SetFocus();
        ASSERT_FALSE(field->HasFocus());
    }
    void Click(int page, int id) {
        auto* button = Page(page).GetDlgItemAs<ui::Button>(id);
        ASSERT_NE(button, nullptr) << page << "/" << id;
        ui::SimulateClick(*button);
    }
    std::string Shown(int page, int id) { return Page(page).GetDlgItemText(id); }
    bool Ticked(int page, int id) { return Page(page).IsDlgButtonChecked(id) == 1; }
    bool SaveAndApply() {
        auto* frame = app->GetMainFrame();
        return frame->QueryCommand(kIdSaveAndApply).enabled &&
               frame->ExecuteCommand(kIdSaveAndApply);
    }
    std::string Veltrane() { return ReadResolved(base + "/config/VELTRANE.DAT"); }
    std::string Connect() { return ReadResolved(base + "/config/CONNECT.DAT"); }

    std::string base;
};

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What is typed (or clicked), and the words its refusal holds.
struct Refusal {
    int page;
    int id;
    std::string typed;  // for a check box: clicked instead
    std::string words;
};

TEST_F(TypedValuesTest, WhatTheServerCannotUseIsRefusedAsTypedAndNothingIsSaved) {
    // The HTTP listener is not bound (its address empty), to be ticked.
    StartOnSample({Main("[Ports]", "IP_HTTPBinding", "Automatic"),
                   Main("[Ports]", "IP_HTTPBindAddress", "")});
    const std::map<std::string, std::string> before = ConfigFiles(base);
    const std::string popPort = std::to_string(app->model.POPServerListenPort);
    const std::vector<Refusal> refusals = {
        {3, 1012, "", "The primary domain cannot be empty: the server does not start"},
        {43, 1171, "", "The postmaster e-mail address cannot be empty"},
        {43, 1171, "999999999999", "\"999999999999\" has no \"@\""},
        {43, 1171, "postmaster@", "has nothing after its \"@\""},
        // The field takes 255 of the 300 letters.
        {30, 1218, std::string(300, 'a'), "The auditor e-mail address"},
        {56, 1282, "nobody-here", "The ManagerCC address \"nobody-here\" has no \"@\""},
        {12, 1065, popPort, "is the POP server port already"},
        {12, 1069, popPort, "a spare port between"},
        {14, 1076, "mail.example", "\"mail.example\", is not an IP address"},
        {14, 1012, "", "cannot be emptied while the box is ticked"},
        {14, 1075, "", "\"Bind HTTP server to\" cannot be ticked while its address is empty"},
        {16, 1061, "ns.example", "DNS server 1, \"ns.example\", is not an IP address"},
        {46, 1233, "relay example", "holds a blank"},
        {46, 1233, "10.0.0.300", "is no IP address"},
        {46, 1233, "10.0.0.300:2525", "is no IP address"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::to_string(r.page) + "/" + std::to_string(r.id) + " \"" + r.typed + "\"");
        messages.clear();
        const bool check = Page(r.page).GetDlgItemAs<ui::Button>(r.id) != nullptr;
        const std::string shown = check ? "" : Shown(r.page, r.id);
        if (check)
            Click(r.page, r.id);
        else
            Type(r.page, r.id, r.typed);
        EXPECT_EQ(messages.size(), 1u);
        if (messages.empty()) continue;
        EXPECT_TRUE(Holds(messages[0].text, r.words)) << messages[0].text;
        EXPECT_TRUE(Holds(messages[0].text, "It has not been changed.")) << messages[0].text;
        EXPECT_EQ(messages[0].caption, Page(r.page).GetWindowText());
        if (check)
            EXPECT_FALSE(Ticked(r.page, r.id));
        else
            EXPECT_EQ(Shown(r.page, r.id), shown);
    }
    EXPECT_TRUE(app->model.PendingChanges.empty());
    EXPECT_EQ(app->model.ModifiedFlag, 0);
    EXPECT_FALSE(SaveAndApply());
    EXPECT_EQ(ConfigFiles(base), before);
    // The server starts on what the console left.
    StartNorvik(base);
}

TEST_F(TypedValuesTest, WhatTheServerTakesIsSavedAndApplied) {
    CopySampleWith({Main("[Ports]", "DNSServer2", "127.0.0.2"),
                    Main("[ManagerCC]", "ManagerCCMailbox", "manager@veltrane.test")});
    StartNorvik(base);
    StartConsole();

    // A free port and a dotted bind address for SMTP; the DNS server 2 and
    // the ManagerCC address emptied; the IMAP binding unticked and its
    // address emptied; each relay host form in turn.
    const int smtpPort = test::FreeLoopbackPort();
    Type(12, 1065, std::to_string(smtpPort));
    Type(14, 1077, "127.0.0.2");
    Type(16, 1062, "");
    Type(56, 1282, "");
    Click(14, 1009);
    Type(14, 1078, "");
    const std::vector<std::string> relays = {"relay.example", "10.0.0.5", "relay.example:2525",
                                             "10.0.0.5:2525"};
    for (const std::string& relay : relays) Type(46, 1233, relay);
    EXPECT_TRUE(messages.empty()) << messages[0].text;
    std::vector<std::string> queued;
    for (const PendingChange& change : app->model.PendingChanges) queued.push_back(change.value);
    for (const std::string& relay : relays)
        EXPECT_NE(std::find(queued.begin(), queued.end(), relay), queued.end()) << relay;

    ASSERT_TRUE(SaveAndApply());
    EXPECT_TRUE(messages.empty()) << messages[0].text;
    const std::string veltrane = Veltrane();
    for (const std::string& line :
         {"SMTPServerListenPort=" + std::to_string(smtpPort),
          std::string("IP_SMTPBindAddress=127.0.0.2"), std::string("DNSServer2=\r\n"),
          std::string("ManagerCCMailbox=\r\n"), std::string("IP_IMAPBinding=Automatic"),
          std::string("IP_IMAPBindAddress=\r\n")})
        EXPECT_TRUE(Holds(veltrane, line)) << line;
    EXPECT_TRUE(Holds(Connect(), "SMTPRelayHost=10.0.0.5:2525\r\n"));

    // The running server listens for SMTP on the new port at the new address.
    const std::string started = "SMTP server started, listening on port " +
                                std::to_string(smtpPort) + ", address 127.0.0.2";
    EXPECT_TRUE(ui::PumpUntil([&] { return Holds(Log(base), started); }, 60000)) << Log(base);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(smtpPort));
    ::inet_pton(AF_INET, "127.0.0.2", &to.sin_addr);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_EQ(test::ReadReplyLine(fd).substr(0, 4), "220 ");
    ::close(fd);
}

TEST_F(TypedValuesTest, ABaseHoldingBadValuesOpensAndSavesItsOtherPagesWithoutABox) {
    StartOnSample({Main("[Postmaster]", "PostmasterAddress", "999999999999"),
                   Main("[Ports]", "IP_POPBindAddress", "mail.example"),
                   Main("[Ports]", "IP_KavrinBindAddress", "Auto"),
                   Main("[Ports]", "IP_HTTPBindAddress", ""),
                   Main("[Ports]", "DNSServer1", "ns.example"),
                   Main("[Ports]", "SMTPServerListenPort", "1110"),
                   Main("[ManagerCC]", "ManagerCCMailbox", "nobody-here"),
                   Main("[Auditing]", "SendAuditTo", ""),
                   {"CONNECT.DAT", "[SMTPDestination]", "SMTPRelayHost", "relay example"}});
    ASSERT_EQ(app->model.SMTPServerListenPort, app->model.POPServerListenPort);

    // Each page is shown and its fields left as they stand; another field of
    // each page changes, the one with the focus last of all.
    for (auto [page, id] : {std::pair{43, 1171}, {30, 1218}, {56, 1282}, {16, 1061}})
        Type(page, id, Shown(page, id));
    Type(14, 1076, Shown(14, 1076));
    Click(14, 1074);  // untick the POP binding beside its address
    Type(12, 1066, "1143");
    Type(12, 1065, Shown(12, 1065));
    Type(30, 1218, "");  // the auditor's address stays empty
    Type(46, 1234, "37");
    Page(46).GetDlgItem(1233)->SetFocus();
    EXPECT_TRUE(messages.empty()) << messages[0].text;
    ASSERT_TRUE(SaveAndApply());
    EXPECT_TRUE(messages.empty()) << messages[0].text;
    EXPECT_TRUE(Holds(Connect(), "SMTPRequeueInterval=37\r\n"));
    EXPECT_TRUE(Holds(Connect(), "SMTPRelayHost=relay example\r\n"));
    const std::string veltrane = Veltrane();
    EXPECT_TRUE(Holds(veltrane, "IP_POPBinding=Automatic\r\n"));
    EXPECT_TRUE(Holds(veltrane, "PostmasterAddress=999999999999\r\n"));
    EXPECT_TRUE(Holds(veltrane, "IP_KavrinBindAddress=Auto\r\n"));
}

}  // namespace
}  // namespace veltrane::admin::testing
