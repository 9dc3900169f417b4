// The fake news server: one connection at a time, each served to its end on
// the server's own thread. Replies follow the reply shapes the administrator
// relies on and, for the reading commands, those of a standard news server.
#include "tests/support/newsadmin_fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/sys/ascii.h"
#include "tests/support/sys_wait.h"

namespace veltrane::newsadmin::fake {

namespace {

// A text shorter than the prefix does not match, and an empty prefix matches every text.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Keeps empty fields and gives back at least one element, so callers may read element 0 unchecked:
// "a,,b" gives "a", "" and "b", and an empty text gives one empty string.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        out.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

// The multi-line block of a reply, then ".". The reading commands dot-stuff
// their lines; the administration lists come as they are.
std::string Block(const std::vector<std::string>& lines, bool dotStuffed = true) {
    std::string out;
    for (const std::string& line : lines) {
        // The stuffing dot goes before the line's own: ".dotted line" is sent as "..dotted line",
        // so that no line of text can be taken for the closing ".".
        if (dotStuffed && !line.empty() && line[0] == '.') out += '.';
        out += line + "\r\n";
    }
    return out + ".\r\n";
}

std::string AdminList(const std::vector<std::string>& lines) {
    return Block(lines, false);
}

// A setting stored as an empty string counts as not set. SettingsLine relies on this when it takes
// character 0 of the result: with a non-empty default there is always one.
std::string Setting(const Newsgroup& g, const std::string& key, const std::string& otherwise) {
    auto it = g.settings.find(key);
    return it == g.settings.end() || it->second.empty() ? otherwise : it->second;
}

// The group settings line: single letters at positions 1 to 5, full stops up
// to position 31, then the text items.
std::string SettingsLine(const Newsgroup& g) {
    // 32 characters in all, the "G" being position 0. For comp.test in SampleState the line starts
    // "GNRYPC", then come 26 full stops and the text items.
    std::string line = "G" + std::string(31, '.');
    line[1] = Setting(g, "HideFolder", "N")[0];
    line[2] = Setting(g, "AnonymousAccess", "P")[0];
    line[3] = Setting(g, "Post", "Y")[0];
    line[4] = Setting(g, "ModeratorTrigger", "N")[0];
    std::string mode = Setting(g, "ModerationMode", "A");
    // A mode other than exactly "R" or "C" is shown as "A".
    line[5] = mode == "R" ? 'R' : mode == "C" ? 'C' : 'A';
    const std::pair<const char*, const char*> items[] = {{"PCSRV", "PreCacheServer"},
                                                         {"PCNG", "PreCacheGroup"},
                                                         {"PCLOG", "PreCacheAuthUser"},
                                                         {"PCPASS", "PreCacheAuthPassword"},
                                                         {"RAVELIN", "RavelinRule"}};
    // Unset items are written too, with nothing after the equals sign, and a blank follows each
    // closing quote: "PCSRV=upstream" "PCNG=" and so on.
    for (const auto& [item, key] : items)
        line += std::string("\"") + item + "=" + Setting(g, key, "") + "\" ";
    return line;
}

std::vector<std::string> HeaderLines(const Newsgroup& g, const Article& a) {
    return {"Path: fake!not-for-mail", "From: " + a.from, "Newsgroups: " + g.name,
            "Subject: " + a.subject,   "Date: " + a.date, "Message-ID: " + a.messageId};
}

// Counts the body lines with their line ends, but neither the headers nor the dots Block adds. A
// sample article has lines of 11 and 12 characters, so 13 + 14 = 27.
std::size_t Bytes(const Article& a) {
    std::size_t n = 0;
    for (const std::string& line : a.body) n += line.size() + 2;
    return n;
}

// The names !MOD GROUP takes in the form name=value. They are compared with case, and a name
// outside this set gets 501 unless the command handles it separately.
const std::set<std::string> kGroupSettings = {
    "Post",           "HideFolder",       "AnonymousAccess",      "PreCacheServer",
    "PreCacheGroup",  "PreCacheAuthUser", "PreCacheAuthPassword", "RavelinRule",
    "ModerationMode", "ModeratorTrigger"};

}  // namespace

// Points at the stored group, so changes through it change the state. Do not keep the pointer
// across an addition to or removal from groups.
Newsgroup* State::FindGroup(const std::string& name) {
    for (Newsgroup& g : groups)
        if (sys::EqualsNoCase(g.name, name)) return &g;
    return nullptr;
}

User* State::FindUser(const std::string& name) {
    for (User& u : users)
        if (sys::EqualsNoCase(u.name, name)) return &u;
    return nullptr;
}

bool State::HasAccessGroup(const std::string& name) const {
    return std::any_of(accessGroups.begin(), accessGroups.end(),
                       [&](const std::string& g) { return sys::EqualsNoCase(g, name); });
}

// The flood counts from 1, so the lines run user1,pw,staff then user2,pw,staff, in the shape of
// the normal !USERLIST reply.
Flood EndlessUserList() {
    return {"!USERLIST", "215 Users follow",
            [](long n) { return "user" + std::to_string(n) + ",pw,staff"; }};
}

// The lines have the shape of the normal !LIST reply, starting with "alt.g1 9 1 y". 60u << 20 is
// 62,914,560.
Flood HugeGroupList() {
    return {"!LIST", "215 Newsgroups follow",
            [](long n) { return "alt.g" + std::to_string(n) + " 9 1 y"; }, 60u << 20};
}

// 60 lines of 1,000,000 characters and a line end each, 60,000,120 bytes. The flood also counts
// the 25 bytes of the status line, too few to change the number of lines: 59 lines fall short of
// the limit and the 60th passes it.
Flood LargeArticle() {
    Flood f = EndlessArticle();
    f.bytes = 60 * (1000000 + 2);
    return f;
}

Flood EndlessArticle() {
    return {"HEAD ", "221 0 <large@fake> head",
            [](long n) { return std::string(1000000, static_cast<char>('a' + n % 26)); }};
}

// The flood stalls once this many lines are out, without the closing ".". Zero lines gives a
// holdAfter of 0, which the flood reads as no hold at all.
Flood HeldArticle(long lines) {
    Flood f = EndlessArticle();
    f.holdAfter = static_cast<std::size_t>(lines) * (1000000 + 2);
    return f;
}

Server::Server(State state, Behaviour behaviour)
    : state_(std::move(state)), behaviour_(std::move(behaviour)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("fake news server: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        // The destructor does not run for an object whose constructor throws, which is why the
        // socket is closed by hand just before.
        throw std::runtime_error("fake news server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because Run uses the listener at once. The socket is already listening, so a
    // client may connect as soon as the constructor returns, even before the thread first polls.
    thread_ = std::thread([this] { Run(); });
}

Server::~Server() {
    // The loops of Run and Serve look at stop_ between polls of 50 ms, so the join is short. The
    // listener is closed after the join because Run polls it until then.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::string Server::Address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// Waits for the conversation being served to end and for the listener to have no connection
// waiting. A client that keeps its connection open keeps busy_ set, so close it before asking for
// the state.
void Server::Settle() const {
    test::WaitUntil([this] {
        pollfd p{listener_, POLLIN, 0};
        return !busy_ && ::poll(&p, 1, 0) == 0;
    });
}

State Server::Snapshot() const {
    // Must come before the lock: Serve takes mutex_ for each command, so waiting with it held
    // would keep the conversation from ending.
    Settle();
    std::lock_guard lock(mutex_);
    return state_;
}

// Works on a conversation already under way, since Serve reads behaviour_ afresh for each command
// and each write. A flood that has begun goes on with its own copy, and the greeting is read once
// per connection.
void Server::SetBehaviour(Behaviour behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = std::move(behaviour);
}

std::vector<std::string> Server::TakeReceived() {
    Settle();
    std::lock_guard lock(mutex_);
    // Leaves the record empty, so the next call returns just the lines received after this one.
    return std::exchange(state_.received, {});
}

void Server::Run() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The timeout brings the loop back to look at stop_. Further clients wait in the listen
        // queue while one is being served.
        if (::poll(&p, 1, 50) <= 0) continue;
        // Busy before the accept, so that Settle never sees the connection
        // in neither place.
        busy_ = true;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // Small writes go out at once instead of being gathered, which keeps the pieces of a
            // chunked reply, or a settings line sent apart, from being joined by the sender.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Serve(fd);
            ::close(fd);
        }
        busy_ = false;
    }
}

// One client's conversation. Lines are read with short polls so that the
// server's destructor is never kept waiting by an idle client.
void Server::Serve(int fd) {
    // Bytes received but not yet used as lines. The command loop and readList both draw on it
    // through readLine, so commands or list lines that arrive in one packet are still taken one by
    // one.
    std::string pending;
    bool open = true;
    auto readLine = [&](std::string& line) {
        for (;;) {
            std::size_t end = pending.find("\r\n");
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return true;
            }
            // Looked at after the search for a line end, so complete lines already received are
            // still served once the client has closed. A last line without its line end is
            // dropped.
            if (stop_ || !open) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return open = false;
            pending.append(buffer, static_cast<std::size_t>(got));
        }
    };
    // Takes mutex_ itself, so the caller must have released it; the same holds for reply, which
    // goes through here.
    auto write = [&](const std::string& data) {
        std::size_t chunk;
        {
            std::lock_guard lock(mutex_);
            chunk = behaviour_.chunk == 0 ? data.size() : behaviour_.chunk;
        }
        // With a chunk of 5, a reply of 12 bytes goes out as 5, 5 and 2 bytes, 2 ms apart. A chunk
        // of 0 means the whole reply in one send, without the pause.
        for (std::size_t at = 0; at < data.size(); at += chunk) {
            std::string piece = data.substr(at, chunk);
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the test process. The rest of the reply is then dropped, and the next
            // readLine notices that the client has gone.
            if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(piece.size()))
                return;
            if (chunk < data.size()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    auto reply = [&](const std::string& status) { write(status + "\r\n"); };
    // Sends what it can of data before the client goes or the server stops.
    auto push = [&](std::string_view data) {
        // Unlike write, this does not block in send: it waits for room at most 50 ms at a time and
        // then looks at stop_, so a client that has stopped reading cannot hold up the destructor.
        while (!data.empty()) {
            if (stop_) return false;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (sent <= 0) return false;
            // A send that does not wait may take just part of the data; the rest goes round the
            // loop again.
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    };
    auto flood = [&](const Flood& f) {
        // The status line travels in the first batch and counts towards bytes and holdAfter.
        std::string batch = f.status + "\r\n";
        std::size_t sent = 0;
        // With bytes at 0 the loop has no end of its own: it is left when the client goes, the
        // server stops or the hold sets in.
        for (long n = 1; f.bytes == 0 || sent < f.bytes; ++n) {
            batch += f.line(n) + "\r\n";
            // Lines are gathered into batches of about 64 KB, but with a pause set each line is
            // sent alone. As sent grows by whole batches, the total may pass f.bytes by up to a
            // batch.
            if (f.pauseMs > 0 || batch.size() >= 65536) {
                if (!push(batch)) return;
                sent += batch.size();
                batch.clear();
                if (f.pauseMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(f.pauseMs));
            }
            // From here nothing more is sent, not even the closing ".", and the connection stays
            // open until the client closes it or the server stops.
            if (f.holdAfter > 0 && sent >= f.holdAfter) {
                while (!stop_) {
                    // POLLRDHUP reports the client closing its side. Further commands from the
                    // client do not wake this poll, as POLLIN is not asked for.
                    pollfd p{fd, POLLRDHUP, 0};
                    if (::poll(&p, 1, 50) > 0) return;
                }
                return;
            }
        }
        push(batch + ".\r\n");
    };
    auto deaf = [&] {
        // A small receive buffer that nobody empties fills up soon, so a client sending a long
        // list finds its own writes blocked.
        int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLRDHUP, 0};
            if (::poll(&p, 1, 50) > 0) return;
        }
    };
    // Reads the lines of a list the client sends, up to ".".
    auto readList = [&](std::vector<std::string>& lines) {
        // Gives false when the client goes or the server stops before the closing "."; the caller
        // then leaves the group as it was. It locks mutex_ for each line, so call it unlocked.
        std::string line;
        while (readLine(line)) {
            {
                std::lock_guard lock(mutex_);
                // Recorded as it came, before unstuffing, and with the closing "." included.
                state_.received.push_back(line);
                if (behaviour_.onLine) behaviour_.onLine(line);
            }
            // Tested before the stuffed dot is removed: a line ".." becomes the text "." and does
            // not end the list.
            if (line == ".") return true;
            if (!line.empty() && line[0] == '.') line.erase(0, 1);
            lines.push_back(line);
        }
        return false;
    };

    std::string greeting;
    {
        std::lock_guard lock(mutex_);
        // Counts refused connections too, since it comes before the greeting is judged.
        ++state_.connections;
        greeting = behaviour_.greeting;
    }
    reply(greeting);
    // A greeting that does not begin with "2" is a refusal, and the connection closes straight
    // after it.
    if (greeting.empty() || greeting[0] != '2') return;

    // Administration mode belongs to one connection; the next client has to ask for it again.
    bool admin = false;
    Newsgroup* current = nullptr;
    std::string currentName;
    std::string line;
    while (readLine(line)) {
        // Held while the command is carried out and released before its reply is sent, because
        // write locks it again. The state has therefore already changed when the client reads the
        // reply.
        std::unique_lock lock(mutex_);
        state_.received.push_back(line);
        // Called with mutex_ held, so the callback must not call Snapshot, TakeReceived or
        // SetBehaviour on this server: they need the same mutex.
        if (behaviour_.onLine) behaviour_.onLine(line);
        // Prefixes are compared with case against the line as received. The tests below run in the
        // order silent, flood, deaf, fail, and the first match wins. Such a command is recorded
        // but does not reach its normal handling, so it changes nothing else in the state.
        auto matches = [&](const std::vector<std::string>& prefixes) {
            return std::any_of(prefixes.begin(), prefixes.end(),
                               [&](const std::string& p) { return StartsWith(line, p); });
        };
        if (matches(behaviour_.silentCommands)) continue;
        if (behaviour_.flood && StartsWith(line, behaviour_.flood->command)) {
            // A copy, since the flood runs unlocked and SetBehaviour may replace the original
            // meanwhile.
            const Flood f = *behaviour_.flood;
            lock.unlock();
            flood(f);
            continue;
        }
        if (matches(behaviour_.deafCommands)) {
            lock.unlock();
            // The same reply an accepted list command gets, so that the client begins to send its
            // list.
            reply("240 Send the list, end with \".\"");
            deaf();
            return;
        }
        if (matches(behaviour_.failCommands)) {
            lock.unlock();
            reply("503 Refused by the test");
            continue;
        }
        // The group pointer is looked up again for every command, as admin
        // commands may add or remove groups.
        current = currentName.empty() ? nullptr : state_.FindGroup(currentName);

        std::size_t blank = line.find(' ');
        // Command words are matched without case, arguments are kept as typed. An empty line gives
        // an empty word, whose character 0 reads as a null character, and ends in the 500 reply.
        std::string word = sys::Upper(line.substr(0, blank));
        std::string args = blank == std::string::npos ? "" : line.substr(blank + 1);
        std::string out;       // a status line
        std::string followUp;  // sent after it, in the same or a later write
        bool apart = false;

        if (word == "QUIT") {
            lock.unlock();
            reply("205 Closing connection");
            return;
        } else if (word == "!ADMINISTRATOR") {
            const std::string prefix = "MODE ";
            // Position 2 of the parameter record must be "Y", or even the right password is
            // rejected, with the same 481. A connection already in administration mode keeps it
            // when the record changes, until it sends !ADMINISTRATOR again.
            bool enabled = state_.paramRecord.size() > 2 && state_.paramRecord[2] == 'Y';
            // Assigned either way, so a failed attempt also ends a mode entered earlier. The
            // password is all that follows "MODE ", blanks included, and is compared with case.
            admin = StartsWith(args, prefix) &&
                    args.substr(prefix.size()) == state_.adminPassword && enabled;
            out =
                admin ? "200 Administration mode entered" : "481 Administration password rejected";
        } else if (word[0] == '!' && !admin) {
            out = "480 Administration mode required";
        } else if (word == "!LIST") {
            std::vector<std::string> lines;
            for (const Newsgroup& g : state_.groups)
                lines.push_back(g.name + " " + std::to_string(g.Last()) + " " +
                                std::to_string(g.First()) + " " +
                                (Setting(g, "Post", "Y") == "Y" ? "y" : "n"));
            out = "215 Newsgroups follow";
            followUp = AdminList(lines);
        } else if (word == "!USERLIST") {
            // One line per user, the groups last: "bob,Pw2,staff,guests" for the second sample
            // user.
            std::vector<std::string> lines;
            for (const User& u : state_.users) {
                std::string l = u.name + "," + u.password;
                for (const std::string& g : u.groups) l += "," + g;
                lines.push_back(l);
            }
            out = "215 Users follow";
            followUp = AdminList(lines);
        } else if (word == "!GROUPLIST") {
            out = "215 Access groups follow";
            followUp = AdminList(state_.accessGroups);
        } else if (word == "!SERVERPARAMS") {
            out = "215 Server parameters follow";
            followUp = AdminList({state_.paramRecord});
        } else if (word == "!SETSERVERPARAMS") {
            // The record is the first 32 characters, blanks or not, and the quoted password
            // follows without a separator. The test for at least 2 characters keeps a single quote
            // from passing as both the opening and the closing one; "" is accepted and sets an
            // empty password.
            std::string record = args.substr(0, 32);
            std::string rest = args.size() > 32 ? args.substr(32) : "";
            if (record.size() != 32 || rest.size() < 2 || rest.front() != '"' ||
                rest.back() != '"') {
                out = "501 Syntax: !SETSERVERPARAMS record\"password\"";
            } else {
                state_.paramRecord = record;
                state_.adminPassword = rest.substr(1, rest.size() - 2);
                out = "200 Server parameters updated";
            }
        } else if (word == "!GROUPACCESS" || word == "!GROUPINFO" || word == "!GROUPMODERATORS" ||
                   word == "!GROUPPOSTMASTERS") {
            Newsgroup* g = state_.FindGroup(args);
            if (!g) {
                out = "411 No such newsgroup";
            } else if (word == "!GROUPACCESS") {
                std::vector<std::string> lines;
                for (const auto& [name, mode] : g->access) lines.push_back(name + "," + mode);
                out = "215 Access list follows";
                followUp = AdminList(lines);
            } else if (word == "!GROUPINFO") {
                // The one list-like reply that is a single line without a closing ".", so
                // AdminList is not used for it.
                out = "200 Group settings follow";
                followUp = SettingsLine(*g) + "\r\n";
                apart = behaviour_.settingsLineApart;
            } else {
                // !GROUPMODERATORS reads the list that PostTo writes, !GROUPPOSTMASTERS the one
                // that AlwaysPostTo writes.
                out = "215 Addresses follow";
                followUp = AdminList(word == "!GROUPMODERATORS" ? g->partTimeModerators
                                                                : g->fullTimeModerators);
            }
        } else if (word == "!ADD" || word == "!DEL" || word == "!MOD") {
            std::size_t sep = args.find(' ');
            std::string what = sys::Upper(args.substr(0, sep));
            std::string rest = sep == std::string::npos ? "" : args.substr(sep + 1);
            // Verb and object form one key, so "!mod user" and "!MOD USER" both arrive as "!MOD
            // USER".
            std::string key = word + " " + what;
            if (key == "!ADD GROUP") {
                if (rest.empty() || rest.find(' ') != std::string::npos) {
                    out = "501 Bad newsgroup name";
                } else if (state_.FindGroup(rest)) {
                    out = "435 Newsgroup already exists";
                } else {
                    state_.groups.push_back(Newsgroup{rest});
                    out = "240 Newsgroup " + rest + " created";
                }
            } else if (key == "!DEL GROUP") {
                // For "alt.empty OPT=xyz" the name is "alt.empty", and the whole text goes into
                // removedGroups so that a test can see which options were sent. Without " OPT="
                // nothing is removed.
                std::size_t opt = rest.find(" OPT=");
                std::string name = rest.substr(0, opt);
                Newsgroup* g = state_.FindGroup(name);
                if (!g || opt == std::string::npos) {
                    out = g ? "501 Options missing" : "411 No such newsgroup";
                } else {
                    state_.removedGroups.push_back(rest);
                    std::erase_if(state_.groups, [&](const Newsgroup& n) {
                        return sys::EqualsNoCase(n.name, name);
                    });
                    out = "240 Newsgroup " + name + " removed";
                }
            } else if (key == "!MOD GROUP") {
                std::size_t s = rest.find(' ');
                Newsgroup* g = state_.FindGroup(rest.substr(0, s));
                std::string setting = s == std::string::npos ? "" : rest.substr(s + 1);
                // The first equals sign divides name and value, so a value may hold more of them:
                // "PreCacheAuthPassword=a=b" sets "a=b".
                std::size_t eq = setting.find('=');
                std::string name = setting.substr(0, eq);
                std::string value = eq == std::string::npos ? "" : setting.substr(eq + 1);
                if (!g) {
                    out = "411 No such newsgroup";
                } else if (eq == std::string::npos &&
                           (name == "GroupAccessList" || name == "AlwaysPostTo" ||
                            name == "PostTo")) {
                    // Both reply and readList lock mutex_, so it must be free here. The group is
                    // looked up again afterwards rather than carrying the pointer over the
                    // unlocked stretch.
                    lock.unlock();
                    reply("240 Send the list, end with \".\"");
                    std::vector<std::string> lines;
                    if (!readList(lines)) return;
                    lock.lock();
                    g = state_.FindGroup(rest.substr(0, s));
                    if (!g) {
                        out = "411 No such newsgroup";
                    } else if (name == "GroupAccessList") {
                        // The list sent replaces the old one, so an empty list clears it.
                        // "staff,P" is stored with 'P'; "guests" alone, or with another letter,
                        // with 'R'.
                        g->access.clear();
                        for (const std::string& l : lines) {
                            std::vector<std::string> f = Split(l, ',');
                            g->access.emplace_back(f[0], f.size() > 1 && f[1] == "P" ? 'P' : 'R');
                        }
                        out = "240 Access list replaced";
                    } else {
                        (name == "PostTo" ? g->partTimeModerators : g->fullTimeModerators) = lines;
                        out = "240 Moderators replaced";
                    }
                } else if (name == "AccessControl" && StartsWith(value, "-")) {
                    // The form "AccessControl=-staff" takes one access group off the list. Without
                    // the minus sign the setting ends in the 501 below.
                    std::string group = value.substr(1);
                    auto before = g->access.size();
                    std::erase_if(g->access,
                                  [&](const auto& e) { return sys::EqualsNoCase(e.first, group); });
                    out = before != g->access.size() ? "240 Access removed"
                                                     : "430 Not in the access list";
                } else if (kGroupSettings.count(name) && eq != std::string::npos) {
                    g->settings[name] = value;
                    out = "240 " + name + " set";
                } else {
                    out = "501 Unknown group setting";
                }
            } else if (key == "!ADD USER") {
                std::vector<std::string> f = Split(rest, ',');
                // The size test also guards f.begin() + 2 below: with exactly two fields the user
                // gets no groups. The groups named here are not checked against the access groups,
                // as ADDGROUP does.
                if (f[0].empty() || f.size() < 2) {
                    out = "501 Syntax: !ADD USER name,password[,group]...";
                } else if (state_.FindUser(f[0])) {
                    out = "435 User already exists";
                } else {
                    state_.users.push_back(
                        User{f[0], f[1], std::vector<std::string>(f.begin() + 2, f.end())});
                    out = "240 User added";
                }
            } else if (key == "!DEL USER") {
                auto before = state_.users.size();
                std::erase_if(state_.users,
                              [&](const User& u) { return sys::EqualsNoCase(u.name, rest); });
                out = before != state_.users.size() ? "240 User removed" : "430 No such user";
            } else if (key == "!MOD USER") {
                std::size_t s = rest.find(' ');
                std::string sub = sys::Upper(rest.substr(0, s));
                std::string tail = s == std::string::npos ? "" : rest.substr(s + 1);
                // "PASSWORD alice,new" gives the user "alice" and the value "new". The first comma
                // divides them, so a new password may contain commas. Without a comma the reply is
                // the 430 for an unknown user.
                std::size_t comma = tail.find(',');
                User* u =
                    comma == std::string::npos ? nullptr : state_.FindUser(tail.substr(0, comma));
                std::string value = comma == std::string::npos ? "" : tail.substr(comma + 1);
                if (!u) {
                    out = "430 No such user";
                } else if (sub == "PASSWORD") {
                    u->password = value;
                    out = "240 Password changed";
                } else if (sub == "ADDGROUP") {
                    if (!state_.HasAccessGroup(value)) {
                        out = "430 No such access group";
                    } else {
                        // Adding a group the user already has succeeds without storing it twice.
                        if (std::none_of(
                                u->groups.begin(), u->groups.end(),
                                [&](const std::string& g) { return sys::EqualsNoCase(g, value); }))
                            u->groups.push_back(value);
                        out = "240 Membership added";
                    }
                } else if (sub == "DELGROUP") {
                    auto before = u->groups.size();
                    std::erase_if(u->groups, [&](const std::string& g) {
                        return sys::EqualsNoCase(g, value);
                    });
                    out =
                        before != u->groups.size() ? "240 Membership removed" : "430 Not a member";
                } else {
                    out = "501 Unknown user change";
                }
            } else if (key == "!ADD ACCESSGROUP") {
                if (rest.empty() || state_.HasAccessGroup(rest)) {
                    out = "435 Access group exists";
                } else {
                    state_.accessGroups.push_back(rest);
                    out = "240 Access group added";
                }
            } else if (key == "!DEL ACCESSGROUP") {
                // Users' memberships and the groups' access lists that name this access group are
                // left as they are.
                auto before = state_.accessGroups.size();
                std::erase_if(state_.accessGroups,
                              [&](const std::string& g) { return sys::EqualsNoCase(g, rest); });
                out = before != state_.accessGroups.size() ? "240 Access group removed"
                                                           : "430 No such access group";
            } else if (key == "!DEL ARTICLE") {
                // GROUP=name NUM=n OPT=xyz, or RNG=a-b in place of NUM=n
                std::map<std::string, std::string> fields;
                for (const std::string& f : Split(rest, ' ')) {
                    std::size_t e = f.find('=');
                    if (e != std::string::npos) fields[f.substr(0, e)] = f.substr(e + 1);
                }
                Newsgroup* g = state_.FindGroup(fields["GROUP"]);
                // These defaults form an empty range, so a command with neither NUM nor RNG fails
                // the from > to test below. So does "RNG=105" without a second number, while
                // "RNG=103-105" covers three numbers.
                long from = 0, to = -1;
                if (fields.count("NUM")) {
                    from = to = std::atol(fields["NUM"].c_str());
                } else if (fields.count("RNG")) {
                    std::vector<std::string> r = Split(fields["RNG"], '-');
                    from = std::atol(r[0].c_str());
                    to = r.size() > 1 ? std::atol(r[1].c_str()) : -1;
                }
                if (!g) {
                    out = "411 No such newsgroup";
                } else if (from > to || fields["OPT"].size() != 3) {
                    out = "501 Syntax: !DEL ARTICLE GROUP=name NUM=n|RNG=a-b OPT=xyz";
                } else {
                    int removed = 0;
                    // erase gives 1 for an article that exists and 0 for a gap, so gaps are passed
                    // over and the sum is the number really deleted.
                    for (long n = from; n <= to; ++n)
                        removed += static_cast<int>(g->articles.erase(n));
                    // Recorded even when no article was in the range.
                    state_.articleDeletions.push_back(rest);
                    out = removed ? "240 " + std::to_string(removed) + " articles deleted"
                                  : "423 No articles in that range";
                }
            } else {
                out = "500 Unknown administration command";
            }
        } else if (word == "CAPABILITIES") {
            out = "101 Capability list:";
            followUp = Block({"VERSION 2", "READER", "LIST ACTIVE OVERVIEW.FMT"});
        } else if (word == "MODE" && sys::Upper(args) == "READER") {
            out = "200 Reader mode, posting permitted";
        } else if (word == "LIST") {
            // A bare LIST means LIST ACTIVE. What follows the keyword is ignored, so a pattern
            // does not narrow the list.
            std::string kind = sys::Upper(args.substr(0, args.find(' ')));
            if (kind.empty() || kind == "ACTIVE") {
                std::vector<std::string> lines;
                for (const Newsgroup& g : state_.groups)
                    lines.push_back(g.name + " " + std::to_string(g.Last()) + " " +
                                    std::to_string(g.First()) + " " +
                                    (Setting(g, "Post", "Y") == "Y" ? "y" : "n"));
                out = "215 List of newsgroups follows";
                followUp = Block(lines);
            } else if (kind == "OVERVIEW.FMT") {
                // XOVER must write its fields in this order, after the article number.
                out = "215 Order of fields in overview database";
                followUp =
                    Block({"Subject:", "From:", "Date:", "Message-ID:", "References:", ":bytes",
                           ":lines"});
            } else {
                out = "501 Unknown LIST keyword";
            }
        } else if (word == "GROUP") {
            Newsgroup* g = state_.FindGroup(args);
            if (!g) {
                out = "411 No such newsgroup";
            } else {
                // Kept as a name, in the group's own spelling; the pointer is found from it at the
                // next command. A GROUP that fails leaves the earlier selection in place.
                currentName = g->name;
                out = "211 " + std::to_string(g->articles.size()) + " " +
                      std::to_string(g->First()) + " " + std::to_string(g->Last()) + " " + g->name;
            }
        } else if (word == "XOVER") {
            if (!current) {
                out = "412 No newsgroup selected";
            } else {
                // "105" asks for one article, "105-" for all from there to the last, "105-107" for
                // three numbers. A range without articles still gets 224, with an empty block.
                std::vector<std::string> r = Split(args, '-');
                long from = std::atol(r[0].c_str());
                long to = r.size() < 2   ? from
                          : r[1].empty() ? current->Last()
                                         : std::atol(r[1].c_str());
                std::vector<std::string> lines;
                for (auto it = current->articles.lower_bound(from);
                     it != current->articles.end() && it->first <= to; ++it) {
                    const Article& a = it->second;
                    // The two tabs in a row leave the References field empty. The last two fields
                    // are the body's bytes and lines, 27 and 2 for a sample article.
                    lines.push_back(std::to_string(it->first) + "\t" + a.subject + "\t" + a.from +
                                    "\t" + a.date + "\t" + a.messageId + "\t\t" +
                                    std::to_string(Bytes(a)) + "\t" +
                                    std::to_string(a.body.size()));
                }
                out = "224 Overview information follows";
                followUp = Block(lines);
            }
        } else if (word == "HEAD" || word == "BODY" || word == "ARTICLE") {
            // An argument that is not a number, such as a Message-ID, reads as 0.
            long number = std::atol(args.c_str());
            auto it =
                current ? current->articles.find(number) : std::map<long, Article>::iterator();
            // Must be tested first: without a group the iterator is a default one, which may not
            // be compared with an end.
            if (!current) {
                out = "412 No newsgroup selected";
            } else if (args.empty() || it == current->articles.end()) {
                out = "423 No article with that number";
            } else {
                const Article& a = it->second;
                std::vector<std::string> lines;
                if (word != "BODY") lines = HeaderLines(*current, a);
                if (word == "ARTICLE") lines.push_back("");
                if (word != "HEAD") lines.insert(lines.end(), a.body.begin(), a.body.end());
                std::string code = word == "ARTICLE" ? "220" : word == "HEAD" ? "221" : "222";
                out = code + " " + std::to_string(number) + " " + a.messageId;
                followUp = Block(lines);
            }
        } else {
            out = "500 Command not recognized";
        }
        lock.unlock();
        if (apart) {
            reply(out);
            // The pause gives the client time to read the status line before the settings line
            // arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            write(followUp);
        } else {
            write(out + "\r\n" + followUp);
        }
    }
}

State SampleState() {
    State state;
    Newsgroup test{"comp.test"};
    test.nextNumber = 101;
    // The second body line begins with a dot, so reading a sample article also exercises the
    // dot-stuffing in Block.
    for (int i = 0; i < 10; ++i)
        test.Add({"Subject " + std::to_string(101 + i),
                  "poster@example.org",
                  "Mon, 14 Dec 2026 09:00:00 +0000",
                  "<" + std::to_string(101 + i) + "@fake>",
                  {"body of " + std::to_string(101 + i), ".dotted line"}});
    test.settings = {{"Post", "Y"},
                     {"HideFolder", "N"},
                     {"AnonymousAccess", "R"},
                     {"ModeratorTrigger", "P"},
                     {"ModerationMode", "C"},
                     {"PreCacheServer", "upstream"}};
    test.access = {{"staff", 'P'}, {"guests", 'R'}};
    test.partTimeModerators = {"part@example.org"};
    test.fullTimeModerators = {"full@example.org"};
    // Neither articles nor settings: its settings line shows the defaults and starts "GNPYNA".
    Newsgroup empty{"alt.empty"};
    empty.nextNumber = 5;
    empty.access = {{"guests", 'R'}};
    state.groups = {test, empty};
    state.users = {{"alice", "pw1", {"staff"}}, {"bob", "Pw2", {"staff", "guests"}}};
    state.accessGroups = {"staff", "guests"};
    // The "Y" at position 2 is what lets !ADMINISTRATOR succeed.
    state.paramRecord = "1YY04500120.....................";
    return state;
}

}  // namespace veltrane::newsadmin::fake
