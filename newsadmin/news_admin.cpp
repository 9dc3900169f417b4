// The news administrator's operations: each opens its own session, sends the
// commands of one task, and updates what the windows show.
#include "newsadmin/news_admin.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "newsadmin/news_dialogs.h"

namespace veltrane::newsadmin {

namespace {

// Reads the number at the start of a server field. Leading spaces are skipped by hand because
// std::from_chars does not accept them, and whatever follows the digits is ignored: "  42 x" gives
// 42. Blank text, text without digits and a value too large for a long all give 0, so 0 cannot be
// told apart from a failure.
long ToNumber(std::string_view text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return 0;
    text.remove_prefix(start);
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The pieces of `text` between `separator`s; the last piece is the rest.
std::vector<std::string> SplitFirst(std::string_view text, char separator, std::size_t pieces) {
    // Cuts at most `pieces` - 1 times, so separators beyond that stay in the last piece: "a b c d
    // e" in 4 pieces gives "a", "b", "c" and "d e".
    std::vector<std::string> out;
    while (out.size() + 1 < pieces) {
        std::size_t at = text.find(separator);
        if (at == std::string_view::npos) break;
        out.emplace_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    out.emplace_back(text);
    // Pads a short line with empty strings, so callers can index every piece without checking: "a
    // 5" in 4 pieces gives "a", "5", "" and "".
    out.resize(pieces);
    return out;
}

// Keeps empty pieces, so "a,,b" gives "a", "" and "b". Even an empty text gives one empty piece,
// which is why callers may read f[0] unchecked but have to check the size for anything after it.
std::vector<std::string> SplitAll(std::string_view text, char separator) {
    std::vector<std::string> out;
    for (;;) {
        std::size_t at = text.find(separator);
        out.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return out;
}

// Names are matched with SameName and not with ==. RemoveName uses the same test, so a name found
// here is also one that can be removed there.
bool Holds(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return SameName(n, name); });
}

// Removes each entry that matches, so duplicates go together. `name` must not refer to a string
// inside `names`, which is being changed while it is compared.
void RemoveName(std::vector<std::string>& names, std::string_view name) {
    std::erase_if(names, [&](const std::string& n) { return SameName(n, name); });
}

// Lists built from replies hold their entries newest-first: read in order,
// then turned round once, so a long list costs linear time.
template <class T>
std::vector<T> NewestFirst(std::vector<T> list) {
    std::reverse(list.begin(), list.end());
    return list;
}

}  // namespace

// Connects to nothing. The options are kept and handed to the session that each operation creates
// for itself.
NewsAdmin::NewsAdmin(NewsAdminUi& ui, SessionOptions options)
    : ui_(ui), options_(std::move(options)) {}

// Returns true when there was a reason to refuse, after showing it, so a caller can write `if
// (Refuse(...)) return;`. No message means that the value passed the check.
bool NewsAdmin::Refuse(const std::optional<std::string>& message) {
    if (!message) return false;
    ui_.ShowMessage("Invalid Data", *message);
    return true;
}

// Logs in with server_ and password_. On true the caller owns an open session and has to end it on
// each of its paths. On false the failure has been reported in the manner of `style` and the
// session has been ended, so the caller just returns.
bool NewsAdmin::Open(NewsAdminSession& session, OpenStyle style) {
    OpenResult result = session.OpenAdminSession(server_, password_);
    if (result == OpenResult::Connected) return true;
    // Here there is no server reply worth quoting, so the texts are fixed. Frame ends the session
    // itself with Close and returns at once; the other styles fall through to the shared Quit
    // below. Quiet and Viewer report nothing in this case.
    if (result == OpenResult::GreetingFailed) {
        switch (style) {
            case OpenStyle::Frame:
                ui_.ShowStatusText("Connection error:", "Cannot find specified host");
                session.EndSession(EndMode::Close);
                ui_.ShowStatusMessage("Failed to connect to server");
                return false;
            case OpenStyle::ArticleList:
                ui_.ShowStatusText("Could not connect to server", "Server unavailable");
                break;
            case OpenStyle::Apply:
                ui_.ShowStatusMessage("Failed connection to server");
                break;
            case OpenStyle::Quiet:
            case OpenStyle::Viewer:
                break;
        }
        session.EndSession(EndMode::Quit);
        return false;
    }
    // Reached for any other failure. The server did answer, so Frame and ArticleList quote its
    // reply, and do so before the session that holds it is ended.
    switch (style) {
        case OpenStyle::Frame:
            ui_.ShowStatusText("Connection error, server responded:", session.Reply());
            session.EndSession(EndMode::Quit);
            ui_.ShowStatusMessage("Server rejected connection");
            return false;
        case OpenStyle::Viewer:
            ui_.InsertViewerText("Could not connect to server");
            break;
        case OpenStyle::ArticleList:
            ui_.ShowStatusText("Error while logging in to server:", session.Reply());
            break;
        case OpenStyle::Apply:
            ui_.ShowStatusMessage("Could not enter administration mode");
            break;
        case OpenStyle::Quiet:
            break;
    }
    session.EndSession(EndMode::Quit);
    return false;
}

// The dialog works on copies, so cancelling it or having the values refused leaves the current
// connection and its lists as they are.
void NewsAdmin::OnConnect() {
    std::string server = server_;
    std::string password = password_;
    if (!ui_.AskConnectionParameters(server, password)) return;
    // The dialog refuses these at OK already; nothing typed there may carry
    // a second command line.
    if (std::optional<Refusal> refusal = CheckConnectionParameters(server, password, 0, 0)) {
        ui_.ShowMessage(refusal->caption, refusal->text);
        return;
    }
    Connect(server, password);
}

void NewsAdmin::Connect(const std::string& server, const std::string& password) {
    ui_.ShowStatusMessage("Attempting connection to server");
    // Has to come before server_ and password_ are set, because it clears both. For the same
    // reason the arguments must not be those members themselves; OnConnect passes its own copies.
    OnDisconnect();
    ui_.ClearViewer();
    server_ = server;
    password_ = password;
    // OnRefresh logs in with the members just set. If it fails, the title stays at the untitled
    // one that OnDisconnect put there.
    connected_ = OnRefresh();
    if (connected_) title_ = "Mordane - " + server_;
}

// There is no connection to close, since each operation ends its own session. Disconnecting only
// means forgetting the login data and the lists, and without a server name and password
// ShowArticle does nothing but clear the viewer.
void NewsAdmin::OnDisconnect() {
    server_.clear();
    password_.clear();
    formEnabled_ = false;
    ui_.ClearViewer();
    articles_.clear();
    groups_.clear();
    users_.clear();
    accessGroups_.clear();
    connected_ = false;
    title_ = kUntitledTitle;
}

// Reads everything over one session, in this order: newsgroups, users, access groups, the access
// list of each newsgroup, and the server parameters. A failure in any step but the last returns
// false. Users and access groups are collected in local lists first and replace the members only
// when they have arrived whole.
bool NewsAdmin::OnRefresh() {
    NewsAdminSession session(options_);
    if (!Open(session, OpenStyle::Frame)) return false;

    std::string block;
    if (!session.Send({"!LIST"}) || !session.ReadToTerminator(block)) {
        session.EndSession(EndMode::Quit);
        ui_.ShowStatusMessage("Server could not send newsgroup list");
        return false;
    }
    ui_.ShowStatusMessage("Connected, retrieving newsgroups");
    // Cleared only once the reply is in hand, so a failed !LIST leaves the old rows. The rows are
    // built anew, so access changes that were not applied give way to what the server holds.
    groups_.clear();
    std::string line;
    // The first line is taken only to step over it; the rows start with the second. TakeLine
    // returns the position to go on from, or a negative number when no line is left, and a lone
    // "." ends the list.
    long at = NewsAdminSession::TakeLine(block, line);
    while (at >= 0 && (at = NewsAdminSession::TakeLine(block, line, at)) >= 0 && line != ".") {
        // The server sends the last article number before the first, so fields 1 and 2 change
        // places in the row: "misc.test 120 101 y" becomes first 101, last 120, posting "y".
        std::vector<std::string> f = SplitFirst(line, ' ', 4);
        groups_.push_back({f[0], f[2], f[1], f[3], {}});
    }

    ui_.ShowStatusMessage("Connected, retrieving user list");
    std::vector<NewsUserRecord> users;
    bool ok = session.Send({"!USERLIST"}) && session.ReadList([&](const std::string& l) {
        std::vector<std::string> f = SplitAll(l, ',');
        NewsUserRecord user{f[0], f.size() > 1 ? f[1] : "", {}};
        // Fields from the third on are groups, taken from the back so that they too end up newest
        // first. For "ann,pw,a,b" the index runs 4, 3 and adds b, then a. A line with no groups
        // skips the loop.
        for (std::size_t i = f.size(); i > 2; --i) user.groups.push_back(std::move(f[i - 1]));
        users.push_back(std::move(user));
    });
    if (!ok) {
        ui_.ShowStatusText("Error while while retrieving user list:", session.Reply());
        session.EndSession(EndMode::Quit);
        return false;
    }
    users_ = NewestFirst(std::move(users));

    ui_.ShowStatusMessage("Connected, retrieving access control list");
    std::vector<std::string> accessGroups;
    // The && matters: if the command could not be sent, there is no list to wait for.
    ok = session.Send({"!GROUPLIST"}) &&
         session.ReadList([&](const std::string& l) { accessGroups.push_back(l); });
    if (!ok) {
        ui_.ShowStatusText("Error while while retrieving group list:", session.Reply());
        session.EndSession(EndMode::Quit);
        return false;
    }
    accessGroups_ = NewestFirst(std::move(accessGroups));

    // One !GROUPACCESS exchange per newsgroup, so the time for a refresh grows with the number of
    // groups. A single failure ends the whole refresh.
    for (auto row = groups_.rbegin(); row != groups_.rend(); ++row) {
        std::vector<GroupAccessEntry> access;
        ok = session.Send({"!GROUPACCESS ", row->name}) &&
             session.ReadList([&](const std::string& l) {
                 // Only a 'P' right after the comma grants posting: "staff,P" is read and post,
                 // while "staff,R", "staff," and plain "staff" are read only. Without a comma the
                 // whole line is the name, because substr stops at the end of the text.
                 std::size_t comma = l.find(',');
                 int mode =
                     comma != std::string::npos && comma + 1 < l.size() && l[comma + 1] == 'P'
                         ? kReadAndPost
                         : kReadOnly;
                 access.push_back(GroupAccessEntry{l.substr(0, comma), mode});
             });
        if (!ok) {
            ui_.ShowStatusText("Error while while retrieving group access control list:",
                               session.Reply());
            session.EndSession(EndMode::Quit);
            return false;
        }
        row->record.access = NewestFirst(std::move(access));
    }

    ui_.ShowStatusMessage("Connected, retrieving server propertied");
    if (session.Send({"!SERVERPARAMS"}) && session.ReadToTerminator(block)) {
        // The first line is stepped over here as well, and the second is the record. If that line
        // is missing or is the closing ".", the parameters are left alone.
        long next = NewsAdminSession::TakeLine(block, line);
        if (next >= 0 && NewsAdminSession::TakeLine(block, line, next) >= 0 && line != ".") {
            ServerParams read = ParseServerParamRecord(line);
            // Copied field by field because the administration flag of the record is not kept;
            // OnProperties sets it by itself.
            params_.requireAuthentication = read.requireAuthentication;
            params_.clientTimeout = read.clientTimeout;
            params_.precacheFrequency = read.precacheFrequency;
        }
    } else {
        // The parameters stay as they were; the rest of the refresh stands.
        ui_.ShowStatusText("Could not retrieve server parameters", session.Reply());
    }

    session.EndSession(EndMode::Quit);
    ui_.ShowStatusMessage("Connection to server successful");
    return true;
}

void NewsAdmin::OnGroupListClick(const std::vector<std::size_t>& selectedRows,
                                 std::optional<std::size_t> focused) {
    // A group counts as chosen only if it is the single selected row, has the focus and exists in
    // groups_. Anything else, including several selected rows, goes to the end of the function,
    // where the form is disabled and the article list emptied.
    if (selectedRows.size() == 1 && focused == selectedRows.front() && *focused < groups_.size()) {
        // A copy, so the name and numbers used by the two loads below do not depend on groups_
        // staying unchanged meanwhile.
        NewsGroupRow row = groups_[*focused];
        formEnabled_ = true;
        // Emptied before the load, so that what the load reports stays visible.
        ui_.ClearViewer();
        LoadGroupSettings(row.name);
        if (showMessages_)
            LoadArticleList(row.name, row.first, row.last);
        else
            articles_.clear();
        ui_.ShowStatusMessage("Selected group: " + row.name);
        return;
    }
    formEnabled_ = false;
    ui_.ClearViewer();
    articles_.clear();
    ui_.ShowStatusMessage("No group selected");
}

// Fills form_ and moderators_ for one group in a session of its own. Problems are written into the
// viewer, which the caller has just emptied. Each part is stored only after it has been read
// whole.
void NewsAdmin::LoadGroupSettings(const std::string& name) {
    NewsAdminSession session(options_);
    if (!Open(session, OpenStyle::Viewer)) return;
    std::string line;
    // The settings come as a single line after the reply, so this is one ReadLine and not a list
    // with a terminator.
    if (!session.Command({"!GROUPINFO ", name}) || !session.ReadLine(line)) {
        ui_.InsertViewerText("Could not retrieve group settings from server");
        session.EndSession(EndMode::Quit);
        return;
    }
    form_ = ParseGroupSettingsLine(line);

    std::vector<std::string> partTime;
    if (!session.Send({"!GROUPMODERATORS ", name}) ||
        !session.ReadList([&](const std::string& l) { partTime.push_back(l); })) {
        ui_.InsertViewerText("Error occurred while retrieving moderator list");
        session.EndSession(EndMode::Quit);
        return;
    }
    moderators_.partTime = NewestFirst(std::move(partTime));

    // The postmasters are the full-time moderators. ApplyGroupSettings sends them back as
    // AlwaysPostTo, and the part-time ones as PostTo.
    std::vector<std::string> fullTime;
    if (!session.Send({"!GROUPPOSTMASTERS ", name}) ||
        !session.ReadList([&](const std::string& l) { fullTime.push_back(l); })) {
        ui_.InsertViewerText("Error occurred while retrieving postmaster list");
        session.EndSession(EndMode::Quit);
        return;
    }
    moderators_.fullTime = NewestFirst(std::move(fullTime));
    session.EndSession(EndMode::Close);
}

void NewsAdmin::LoadArticleList(const std::string& name, const std::string& first,
                                const std::string& last) {
    articles_.clear();
    // Remembered because ShowArticle opens a new session later and has to select the group again
    // there.
    articleGroup_ = name;
    // An empty group has a last number below its first, such as 1 and 0 for one just added, and
    // needs no session. The numbers are compared as numbers because as text "9" would come after
    // "10".
    if (ToNumber(last) < ToNumber(first)) return;

    NewsAdminSession session(options_);
    if (!Open(session, OpenStyle::ArticleList)) return;
    // XOVER works on the group selected in the session, so this has to succeed first.
    if (!session.Command({"GROUP ", name})) {
        ui_.ShowStatusText("Error while retrieving group:", session.Reply());
        session.EndSession(EndMode::Quit);
        return;
    }
    bool started = false;
    bool ok =
        session.Send({"XOVER ", first, "-", last}) && session.ReadList([&](const std::string& l) {
            if (!started) ui_.ShowStatusMessage("Retrieving article headers");
            started = true;
            std::vector<std::string> f = SplitAll(l, '\t');
            // Guarantees the five fields read on the next line even when the server sends fewer;
            // missing ones are empty, and any beyond the fifth are dropped. The rows go into
            // articles_ as they arrive, so those read before a failure remain listed.
            f.resize(std::max<std::size_t>(f.size(), 5));
            articles_.push_back({f[0], f[1], f[2], f[3], f[4]});
            ui_.ShowStatusMessage("Retrieving article headers: " + f[0]);
        });
    if (!ok) {
        ui_.ShowStatusText("Error while while retrieving article list:", session.Reply());
        session.EndSession(EndMode::Quit);
        return;
    }
    ui_.ShowStatusMessage("Finished retrieving newsgroup details");
    session.EndSession(EndMode::Quit);
}

// The row is checked against articles_ before use, and the group comes from articleGroup_, the one
// the list was loaded for.
void NewsAdmin::OnArticleListClick(std::optional<std::size_t> focusedSelected) {
    if (!focusedSelected || *focusedSelected >= articles_.size()) return;
    ShowArticle(articles_[*focusedSelected].number, articleGroup_);
}

void NewsAdmin::ShowArticle(const std::string& number, const std::string& name) {
    // Emptied before the checks, so the viewer is also blank when there is no connection or when
    // both header and body are switched off.
    ui_.ClearViewer();
    if (server_.empty() || password_.empty() || (!showHeader_ && !showBody_)) return;

    NewsAdminSession session(options_);
    if (!Open(session, OpenStyle::Viewer)) return;
    if (!session.Command({"GROUP ", name})) {
        ui_.InsertViewerText("Could not login to group");
        session.EndSession(EndMode::Quit);
        return;
    }
    // Asks only for the parts to be shown: ARTICLE for both, BODY or HEAD for one. The case of
    // neither has already returned above, so HEAD at the end really means header only.
    const char* command = showHeader_ && showBody_ ? "ARTICLE " : showBody_ ? "BODY " : "HEAD ";
    // Header lines are coloured only when the body follows them. The first empty line ends the
    // header, as in any NNTP article; later empty lines change nothing.
    bool inHeader = showHeader_ && showBody_;
    auto show = [&](const std::string& l) {
        if (l.empty()) inHeader = false;
        // NNTP doubles a dot at the start of a line so that it is not taken for the end of the
        // text. The doubling is undone here for display.
        ui_.AppendViewerLine(UndoDotStuffing(l),
                             inHeader ? ViewerColour::ArticleHeader : ViewerColour::Plain);
    };
    // Set by ReadList, and tells the two kinds of failure apart: false means that no article
    // started, true that it broke off partway.
    bool began = false;
    bool ok = session.Send({command, number}) && session.ReadList(show, &began);
    // An article cut off (past the bounds, a broken line) ends with the
    // reason below what was shown of it.
    if (!ok) ui_.InsertViewerText(began ? session.Reply() : "Server said article does not exist");
    session.EndSession(EndMode::Quit);
}

// Sends form_, then the lists marked as changed. form_ and moderators_ hold the data of one group
// only, the one loaded last, so `row` has to be that group's row. All values are checked before
// the session is opened, so a refused value means that nothing has been sent.
void NewsAdmin::ApplyGroupSettings(std::optional<std::size_t> row) {
    if (!row || *row >= groups_.size()) return;
    // The server keeps these between the double quotes of the group's
    // settings line: a quote typed into one would end it early there.
    const std::pair<const char*, const std::string*> quoted[] = {
        {"precache NNTP server", &form_.precacheServer},
        {"precache newsgroup", &form_.precacheGroup},
        {"precache login name", &form_.precacheLogin},
        {"precache password", &form_.precachePassword},
        {"Ravelin rule", &form_.ravelinRule}};
    for (auto [what, text] : quoted)
        if (Refuse(CheckQuotedValue(what, *text))) return;
    for (const auto* list : {&moderators_.partTime, &moderators_.fullTime})
        for (const std::string& address : *list)
            if (Refuse(CheckArgument("moderator address", address))) return;

    ui_.ShowStatusMessage("Sending update request to server");
    NewsAdminSession session(options_);
    if (!Open(session, OpenStyle::Apply)) return;

    NewsGroupRow& group = groups_[*row];
    // Reports the step that failed together with the server's reply, then ends the session. It
    // returns nothing, which lets the steps below write `return fail(...)`. Steps accepted before
    // the failure stay in force on the server.
    auto fail = [&](const std::string& text) {
        ui_.ShowStatusMessage("Error occurred sending request to server");
        ui_.ShowStatusText(text, session.Reply());
        session.EndSession(EndMode::Quit);
    };
    bool first = true;
    // The steps go out one by one in the order GroupSettingSteps gives them, and the first refusal
    // stops the rest.
    for (const GroupSettingStep& step : GroupSettingSteps(form_)) {
        if (first) group.post = form_.allowPosting ? "y" : "n";
        first = false;
        if (!session.Command({"!MOD GROUP ", group.name, step.setting}))
            return fail(step.failureText);
    }
    // The server answers twice: once to the command, and again after the lone "." that closes the
    // lines. Both answers have to be good. An empty list is sent as just the closing dot.
    auto sendList = [&](const char* setting, const std::vector<std::string>& lines) {
        if (!session.Command({"!MOD GROUP ", group.name, setting})) return false;
        for (const std::string& l : lines)
            if (!session.SendListLine(l)) return false;
        return session.Send({"."}) && session.ReadReply();
    };
    // A list is sent only if its flag is set, and the flag is cleared only after the server has
    // accepted the list. A list that failed, and those not reached, are therefore still marked for
    // the next Apply.
    if (group.record.accessChanged) {
        // Writes entries in the form that OnRefresh reads, such as "staff,R" or "staff,P".
        std::vector<std::string> lines;
        for (const GroupAccessEntry& e : group.record.access)
            lines.push_back(e.name + (e.mode == kReadOnly ? ",R" : ",P"));
        if (!sendList(" GroupAccessList", lines))
            return fail("While setting 'GroupAccessList', the server responded with:");
        group.record.accessChanged = false;
    }
    if (group.record.fullTimeChanged) {
        if (!sendList(" AlwaysPostTo", moderators_.fullTime))
            return fail("While setting 'PostMasterList', the server responded with:");
        group.record.fullTimeChanged = false;
    }
    if (group.record.partTimeChanged) {
        if (!sendList(" PostTo", moderators_.partTime))
            return fail("While setting 'PostMasterList', the server responded with:");
        group.record.partTimeChanged = false;
    }
    session.EndSession(EndMode::Quit);
    ui_.ShowStatusMessage("Update request complete");
}

void NewsAdmin::OnAddGroup() {
    // Declared outside the loop so that a refused name is still in the field when the dialog comes
    // back. The loop ends on cancel, on an empty name, on a failed login, on a refusal by the
    // server, or when no further group is wanted.
    std::string name;
    for (;;) {
        bool another = false;
        if (!ui_.AskNewsGroupName(name, another) || name.empty()) return;
        // A refused name is shown again, so it can be corrected.
        if (Refuse(CheckNewsName("newsgroup", name))) continue;

        NewsAdminSession session(options_);
        if (!Open(session, OpenStyle::Quiet)) return;
        // The result is kept because the reply is shown in both cases, before success decides what
        // happens next.
        bool added = session.Command({"!ADD GROUP ", name});
        ui_.ShowStatusText("Server responded with:", session.Reply());
        if (!added) {
            session.EndSession(EndMode::Quit);
            return;
        }
        // First 1 and last 0 mark the new group as empty, so selecting it opens no session for
        // articles.
        groups_.insert(groups_.begin(), NewsGroupRow{name, "1", "0", "y", {}});
        session.EndSession(EndMode::Quit);
        if (!another) return;
    }
}

// Sends the removal and shows the server's answer, whichever it is. groups_ is not changed here;
// OnRefresh reads it anew.
void NewsAdmin::OnRemoveGroup(std::optional<std::size_t> row) {
    if (!row || *row >= groups_.size()) return;
    RemoveGroupOptions options;
    if (!ui_.AskRemoveGroupOptions(options)) return;
    NewsAdminSession session(options_);
    if (!Open(session, OpenStyle::Quiet)) return;
    session.Command(
        {"!DEL GROUP ", groups_[*row].name, " OPT=", RemoveGroupOptionLetters(options)});
    ui_.ShowStatusText("Server responded with:", session.Reply());
    session.EndSession(EndMode::Quit);
}

void NewsAdmin::OnDeleteArticle(std::optional<std::size_t> row,
                                const std::vector<std::size_t>& selectedArticles) {
    if (!row || *row >= groups_.size() || selectedArticles.empty()) return;
    RemoveArticleOptions options;
    if (!ui_.AskRemoveArticleOptions(options)) return;
    NewsAdminSession session(options_);
    if (!Open(session, OpenStyle::Frame)) return;

    NewsGroupRow& group = groups_[*row];
    // The set drops duplicates and puts the rows in order, which the removal from articles_ at the
    // end depends on.
    std::set<std::size_t> selected(selectedArticles.begin(), selectedArticles.end());
    std::string letters = RemoveArticleOptionLetters(options);
    bool failed = false;
    // Start of the current run of neighbouring selected rows; each run becomes one command. With
    // articles 10 to 14 in rows 0 to 4 and rows 1, 2 and 4 selected, row 3 closes the first run as
    // RNG=11-12, and the end of the list closes the second as NUM=14.
    std::optional<std::size_t> runStart;
    // Goes one past the last row on purpose. That extra index counts as not selected, which closes
    // a run reaching to the end of the list.
    for (std::size_t i = 0; i <= articles_.size(); ++i) {
        bool isSelected = i < articles_.size() && selected.count(i) > 0;
        if (isSelected) {
            if (!runStart) runStart = i;
            continue;
        }
        if (!runStart) continue;
        long first = ToNumber(articles_[*runStart].number);
        long last = ToNumber(articles_[i - 1].number);
        runStart.reset();
        if (first > last) continue;
        bool ok = first == last
                      ? session.Command({"!DEL ARTICLE GROUP=", group.name,
                                         " NUM=", std::to_string(first), " OPT=", letters})
                      : session.Command({"!DEL ARTICLE GROUP=", group.name,
                                         " RNG=", std::to_string(first), "-", std::to_string(last),
                                         " OPT=", letters});
        if (!ok) {
            ui_.ShowStatusText("Server responded:", session.Reply());
            failed = true;
        }
    }
    // Selecting the group again is a way to learn its new bounds. The reply has the form "211 7
    // 101 107 misc.test", where pieces 2 and 3 are the first and last numbers.
    if (session.Command({"GROUP ", group.name})) {
        std::vector<std::string> f = SplitAll(session.Reply(), ' ');
        // Repeated spaces in the reply give empty pieces, which would shift the positions read
        // below.
        std::erase(f, "");
        if (f.size() >= 4) {
            group.first = std::to_string(ToNumber(f[2]));
            group.last = std::to_string(ToNumber(f[3]));
        }
    } else {
        ui_.ShowStatusText("Connection error updating group info, server responded:",
                           session.Reply());
        failed = true;
    }
    // From the highest row down, since erasing a row moves only those after it and leaves the
    // smaller indexes right.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        if (*it < articles_.size()) articles_.erase(articles_.begin() + static_cast<long>(*it));
    // A failure stays on show rather than being covered by the completion.
    if (!failed) ui_.ShowStatusText("Operation complete", std::string());
    session.EndSession(EndMode::QuitWithoutReading);
}

// Sends nothing. The edited lists and the flags wait for ApplyGroupSettings.
void NewsAdmin::OnModerators(std::optional<std::size_t> row) {
    if (!row || *row >= groups_.size()) return;
    std::optional<ModeratorLists> result = ui_.EditModerators(moderators_);
    if (!result) return;
    NewsGroupRecord& record = groups_[*row].record;
    // The flags are only ever set here and never reset, so a second visit without changes does not
    // lose an earlier change that is still to be sent. The comparison needs the old lists, so
    // moderators_ is replaced last.
    if (ModeratorListChanged(moderators_.partTime, result->partTime)) record.partTimeChanged = true;
    if (ModeratorListChanged(moderators_.fullTime, result->fullTime)) record.fullTimeChanged = true;
    moderators_ = std::move(*result);
}

// Works like OnModerators: the change is merged into the row's record and marked, and goes to the
// server with the next Apply.
void NewsAdmin::OnAccessControl(std::optional<std::size_t> row) {
    if (!row || *row >= groups_.size()) return;
    NewsGroupRecord& record = groups_[*row].record;
    auto result = ui_.EditAccessControl(record.access, accessGroups_);
    if (!result) return;
    if (MergeAccessList(record.access, *result)) record.accessChanged = true;
}

// Compares the edited list with users_ and sends only the differences: additions and changes
// first, then deletions. users_ has to stay as it was until the end, because each step looks up
// the old state in it.
void NewsAdmin::OnUsers() {
    auto result = ui_.EditUsers(accessGroups_, users_);
    if (!result) return;
    auto findOld = [&](const std::string& name) {
        return std::find_if(users_.begin(), users_.end(),
                            [&](const NewsUserRecord& u) { return SameName(u.name, name); });
    };
    // What the user typed is checked before anything is sent (the dialog
    // checks it at OK already); what the server holds is taken as it is.
    if (std::optional<ChainRefusal> refusal = CheckUsersResult(users_, *result)) {
        Refuse(refusal->text);
        return;
    }

    NewsAdminSession session(options_);
    if (!Open(session, OpenStyle::Frame)) return;
    // A refused command is reported but does not stop the others, so one bad user does not block
    // the remaining changes.
    auto command = [&](std::initializer_list<std::string_view> parts, const char* failure) {
        if (!session.Command(parts)) ui_.ShowStatusText(failure, session.Reply());
    };
    for (const NewsUserRecord& user : *result) {
        auto old = findOld(user.name);
        // A new user goes out in one line with the password and groups, such as "!ADD USER
        // ann,pw,a,b", and needs none of the steps below.
        if (old == users_.end()) {
            std::string line = "!ADD USER " + user.name + "," + user.password;
            for (const std::string& group : user.groups) line += "," + group;
            command({line}, "Error while adding user");
            continue;
        }
        // Exact comparison: a change of letter case alone is a new password.
        if (old->password != user.password)
            command({"!MOD USER PASSWORD ", user.name, ",", user.password},
                    "Error while while modifying user login");
        // Together with the next loop this sends only what differs. For old groups a, b and new
        // groups b, c it sends DELGROUP for a and ADDGROUP for c, and nothing for b.
        for (const std::string& group : old->groups)
            if (!Holds(user.groups, group))
                command({"!MOD USER DELGROUP ", user.name, ",", group},
                        "Error while while modifying user group membership");
        for (const std::string& group : user.groups)
            if (!Holds(old->groups, group))
                command({"!MOD USER ADDGROUP ", user.name, ",", group},
                        "Error while while modifying user group membership");
    }
    // Whoever is in the old list but not in the edited one was removed in the dialog.
    for (const NewsUserRecord& old : users_) {
        bool kept = std::any_of(result->begin(), result->end(), [&](const NewsUserRecord& u) {
            return SameName(u.name, old.name);
        });
        if (!kept) command({"!DEL USER ", old.name}, "Error while deleting user");
    }
    session.EndSession(EndMode::Quit);
    users_ = std::move(*result);
}

// Works out the differences between accessGroups_ and the edited groups. New groups are created
// first, because the members added further down can only join a group that exists. Dropped groups
// and members come in between.
void NewsAdmin::OnGroups() {
    auto result = ui_.EditGroups(accessGroups_, users_);
    if (!result) return;
    if (std::optional<ChainRefusal> refusal = CheckGroupsResult(accessGroups_, *result)) {
        Refuse(refusal->text);
        return;
    }

    NewsAdminSession session(options_);
    if (!Open(session, OpenStyle::Frame)) return;
    auto command = [&](std::initializer_list<std::string_view> parts, const char* failure) {
        if (!session.Command(parts)) ui_.ShowStatusText(failure, session.Reply());
    };
    auto resultGroup = [&](std::string_view name) {
        return std::find_if(result->begin(), result->end(),
                            [&](const AccessGroupMembers& g) { return SameName(g.name, name); });
    };
    // Removes the membership on the server and in the local list together. `group` has to come
    // from outside user.groups, as it does from accessGroups_, because that list is erased from
    // while the name is still in use.
    auto dropMember = [&](NewsUserRecord& user, const std::string& group) {
        command({"!MOD USER DELGROUP ", user.name, ",", group},
                "Error while while removing access group from user");
        RemoveName(user.groups, group);
    };

    for (const AccessGroupMembers& group : *result)
        if (!Holds(accessGroups_, group.name))
            command({"!ADD ACCESSGROUP ", group.name}, "Error while while adding access group");

    // A group that is still there loses only the users missing from its edited member list. One
    // that is gone is deleted, then taken out of each user and of each newsgroup's access list.
    for (const std::string& group : accessGroups_) {
        auto kept = resultGroup(group);
        if (kept != result->end()) {
            for (NewsUserRecord& user : users_)
                if (Holds(user.groups, group) && !Holds(kept->members, user.name))
                    dropMember(user, group);
            continue;
        }
        command({"!DEL ACCESSGROUP ", group}, "Error while deleting access group");
        for (NewsUserRecord& user : users_)
            if (Holds(user.groups, group)) dropMember(user, group);
        for (auto row = groups_.rbegin(); row != groups_.rend(); ++row) {
            auto& access = row->record.access;
            // erase returns the entry after the removed one, so the iterator is advanced by hand
            // only for entries that stay.
            for (auto entry = access.begin(); entry != access.end();) {
                if (!SameName(entry->name, group)) {
                    ++entry;
                    continue;
                }
                // Has to run before the erase, since it reads the entry's name. The server is told
                // right here, so accessChanged is not set for this.
                command({"!MOD GROUP ", row->name, " AccessControl=-", entry->name},
                        "Error while while removing access group from user");
                entry = access.erase(entry);
            }
        }
    }

    // Members added in the dialog join their group on the server too.
    for (const AccessGroupMembers& group : *result) {
        for (const std::string& member : group.members) {
            auto user = std::find_if(users_.begin(), users_.end(), [&](const NewsUserRecord& u) {
                return SameName(u.name, member);
            });
            // Passes over names that are not in users_ and users who are already members, so
            // unchanged memberships cause no command.
            if (user == users_.end() || Holds(user->groups, group.name)) continue;
            command({"!MOD USER ADDGROUP ", user->name, ",", group.name},
                    "Error while while modifying user group membership");
            user->groups.insert(user->groups.begin(), group.name);  // newest first
        }
    }

    // Replaced only now, because the loops above need the old list to tell new groups from dropped
    // ones.
    accessGroups_.clear();
    for (const AccessGroupMembers& group : *result) accessGroups_.push_back(group.name);
    session.EndSession(EndMode::Quit);
}

void NewsAdmin::OnProperties() {
    std::string adminPassword = password_;
    ServerParams values = params_;
    // Offered as switched on, because OnRefresh does not store this flag from the server's record.
    values.administrationEnabled = true;
    if (!ui_.EditServerProperties(adminPassword, values)) return;
    if (adminPassword.empty()) {
        ui_.ShowMessage("Invalid Data", "A password must be provided for Zephrin! administration");
        return;
    }
    if (Refuse(CheckAdminPassword(adminPassword))) return;

    NewsAdminSession session(options_);
    if (!Open(session, OpenStyle::Frame)) return;
    // Out-of-range input is brought to the nearest limit and not refused: 1500 minutes becomes
    // 999, and a negative value becomes 0.
    params_.clientTimeout = std::clamp(values.clientTimeout, 0, 999);
    params_.precacheFrequency = std::clamp(values.precacheFrequency, 0, 99999);
    params_.requireAuthentication = values.requireAuthentication;
    // The administration flag goes only into this copy, so params_ does not carry it.
    ServerParams sent = params_;
    sent.administrationEnabled = values.administrationEnabled;
    // The password follows the record between double quotes, after CheckAdminPassword has passed
    // it. The record is a temporary string that lives until the whole condition has been
    // evaluated, so the views passed to Command stay valid during the call.
    if (!session.Command(
            {"!SETSERVERPARAMS ", BuildServerParamRecord(sent), "\"", adminPassword, "\""})) {
        ui_.ShowStatusText("Update error, server responded:", session.Reply());
        session.EndSession(EndMode::QuitWithoutReading);
        ui_.ShowStatusMessage("Server rejected data");
        return;
    }
    // Taken over only after the server has accepted it, since each later session logs in with
    // password_. This session was opened with the old one.
    password_ = adminPassword;
    session.EndSession(EndMode::Close);
    // Switching administration off leads to the same state as a disconnect: the login data and
    // lists are forgotten and the title is reset.
    if (!values.administrationEnabled) OnDisconnect();
}

}  // namespace veltrane::newsadmin
