// Mordane's reading of a news server's replies: every connection an operation
// opens hears the fuzz input (after a byte that picks the piece size) as the
// server's whole side, greeting first. The dialogs accept what they are shown,
// so each operation runs through to its last read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "newsadmin/news_admin.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/scripted_connection.h"

using namespace veltrane;
using namespace veltrane::newsadmin;

namespace {

// Drives the news administration client through its operations against a scripted server. Each
// connection it opens gets its own Server, which replays the input from the start in pieces of the
// chosen size and ignores what is sent. AcceptingUi answers the dialogs so that an operation goes
// on to its next exchange instead of stopping at a cancel. The steps that need a newsgroup run
// only if the replies produced one.
class Server : public NewsConnection {
  public:
    Server(std::string_view replies, std::size_t piece) : bytes_(replies, piece) {}
    sys::Status SendAll(std::string_view, std::chrono::milliseconds) override { return {}; }
    sys::Result<std::size_t> Receive(char* data, std::size_t max,
                                     std::chrono::milliseconds) override {
        const int n = bytes_.Take(data, max + 1);
        // A negative count must become 0 here: cast to an unsigned size it would claim a huge
        // number of bytes.
        return static_cast<std::size_t>(n < 0 ? 0 : n);
    }

  private:
    fuzz::ScriptedBytes bytes_;
};

// Dialog answers without a user: the editors return the data they were given, or leave it
// untouched and accept, so what the replies put there flows on into the client's next step.
class AcceptingUi : public NewsAdminUi {
  public:
    void ClearViewer() override {}
    void ShowStatusText(const std::string&, const std::optional<std::string>&) override {}
    void InsertViewerText(const std::string&) override {}
    void AppendViewerLine(const std::string&, ViewerColour) override {}
    void ShowStatusMessage(const std::string&) override {}
    void ShowMessage(const std::string&, const std::string&) override {}
    bool AskConnectionParameters(std::string& server, std::string& password) override {
        server = "news.test";
        password = "pw";
        return true;
    }
    bool AskNewsGroupName(std::string& name, bool& createAnother) override {
        // Only the first question in an input's run gets a name. Any later one is declined, which
        // ends a caller that keeps asking for another group.
        if (asked_++) return false;
        name = "local.test";
        createAnother = false;
        return true;
    }
    bool AskRemoveGroupOptions(RemoveGroupOptions&) override { return true; }
    bool AskRemoveArticleOptions(RemoveArticleOptions&) override { return true; }
    std::optional<std::vector<NewsUserRecord>> EditUsers(
        const std::vector<std::string>&, const std::vector<NewsUserRecord>& users) override {
        return users;
    }
    std::optional<std::vector<AccessGroupMembers>> EditGroups(
        const std::vector<std::string>& accessGroups, const std::vector<NewsUserRecord>&) override {
        // One entry per access group, in the same order, with only the name filled in.
        std::vector<AccessGroupMembers> groups(accessGroups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) groups[i].name = accessGroups[i];
        return groups;
    }
    bool EditServerProperties(std::string&, ServerParams&) override { return true; }
    std::optional<ModeratorLists> EditModerators(const ModeratorLists& lists) override {
        return lists;
    }
    std::optional<std::vector<GroupAccessEntry>> EditAccessControl(
        const std::vector<GroupAccessEntry>& access, const std::vector<std::string>&) override {
        return access;
    }

  private:
    int asked_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Choice input = fuzz::TakeChoice(data, size);
    const std::string_view replies = input.rest;
    // From 1 byte, which splits every reply line, up to 766 for a byte of 255.
    const std::size_t piece = 1 + input.byte * 3;
    SessionOptions options;
    // Captures by value a view into the fuzzer's buffer, which stays valid until this function
    // returns. Every call makes a new Server, so a second connection hears the greeting again and
    // not the tail of the first.
    options.connector = [replies, piece](const std::string&, std::uint16_t,
                                         std::chrono::milliseconds)
        -> sys::Result<std::unique_ptr<NewsConnection>> {
        return std::unique_ptr<NewsConnection>(std::make_unique<Server>(replies, piece));
    };
    options.maxReply = 1 << 16;
    AcceptingUi ui;
    NewsAdmin admin(ui, options);
    admin.OnConnect();
    (void)admin.OnRefresh();
    // Row 0 stands for the selected group; with no rows it stays empty and the block below is
    // skipped, as it indexes the first row.
    const std::optional<std::size_t> first =
        admin.GroupRows().empty() ? std::nullopt : std::optional<std::size_t>(0);
    if (first) {
        admin.OnGroupListClick({0}, 0);
        admin.LoadArticleList(admin.GroupRows()[0].name, "1", "20");
        // Selecting and deleting article 0 needs an article list that is not empty, which depends
        // on the replies to the load just before.
        if (!admin.Articles().empty()) {
            admin.OnArticleListClick(0);
            admin.OnDeleteArticle(first, {0});
        }
        admin.OnModerators(first);
        admin.OnAccessControl(first);
        admin.ApplyGroupSettings(first);
        // Removal comes last among the steps on this group, after those that expect it to be
        // there.
        admin.OnRemoveGroup(first);
    }
    // These operations take no selected group, so they run even when the replies gave no rows.
    admin.OnAddGroup();
    admin.OnUsers();
    admin.OnGroups();
    admin.OnProperties();
    admin.OnDisconnect();
    return 0;
}
