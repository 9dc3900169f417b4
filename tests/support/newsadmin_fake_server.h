// A small news server for the news administrator's tests: the standard
// reading commands and the administration commands beginning with "!",
// listening on 127.0.0.1 at a port the system picks. Its state can be seeded
// before and inspected after a test; every line the client sent is kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::newsadmin::fake {

struct Article {
    std::string subject;
    std::string from;
    std::string date;
    std::string messageId;
    std::vector<std::string> body;  // lines, as the poster wrote them
};

struct Newsgroup {
    std::string name;
    std::map<long, Article> articles;
    long nextNumber = 1;  // the number the next article would get
    // The group's settings by the names "!MOD GROUP" uses ("Post", "HideFolder",
    // "AnonymousAccess", "ModeratorTrigger", "ModerationMode", "PreCacheServer",
    // ...), holding the values as sent.
    std::map<std::string, std::string> settings;
    std::vector<std::pair<std::string, char>> access;  // access group, 'P' or 'R'
    std::vector<std::string> partTimeModerators;       // "!GROUPMODERATORS", "PostTo"
    std::vector<std::string> fullTimeModerators;       // "!GROUPPOSTMASTERS", "AlwaysPostTo"

    long First() const { return articles.empty() ? nextNumber : articles.begin()->first; }
    long Last() const { return articles.empty() ? nextNumber - 1 : articles.rbegin()->first; }
    void Add(Article article) { articles[nextNumber++] = std::move(article); }
};

struct User {
    std::string name;
    std::string password;
    std::vector<std::string> groups;
};

struct State {
    std::string adminPassword = "secret";
    // The record "!SERVERPARAMS" sends and "!SETSERVERPARAMS" replaces.
    std::string paramRecord = "1NY03000060.....................";
    std::vector<Newsgroup> groups;
    std::vector<User> users;
    std::vector<std::string> accessGroups;
    // What the removal commands were last given, as "name OPT=letters".
    std::vector<std::string> removedGroups;
    std::vector<std::string> articleDeletions;

    // Every line the clients sent (command lines and the lines of lists), and
    // the number of connections accepted.
    std::vector<std::string> received;
    int connections = 0;

    Newsgroup* FindGroup(const std::string& name);
    User* FindUser(const std::string& name);
    bool HasAccessGroup(const std::string& name) const;
};

// A hostile answer to one command: its status line, then list lines made by
// `line` (numbered from 1), sent as fast as the client takes them (or one
// every `pauseMs`) until `bytes` have gone and the "." line follows; with
// `bytes` 0 for ever, until the client goes. With `holdAfter`, once that
// many bytes have gone it sends nothing more and holds the answer open until
// the client goes.
struct Flood {
    std::string command;  // the beginning of the command line
    std::string status = "215 List follows";
    std::function<std::string(long)> line;
    std::size_t bytes = 0;
    int pauseMs = 0;
    std::size_t holdAfter = 0;
};

// "!USERLIST" answered for ever: user1,pw,staff, user2,pw,staff, ...
Flood EndlessUserList();
// "!LIST" answered with 60 MB of newsgroups: alt.g1 9 1 y, alt.g2 9 1 y, ...
Flood HugeGroupList();
// "HEAD" answered with 60 lines of a million letters each (inside the
// client's bounds of 64 MB and 1 MB a line), or with such lines for ever.
Flood LargeArticle();
Flood EndlessArticle();
// "HEAD" answered with `lines` such lines, then held open without its end.
Flood HeldArticle(long lines);

struct Behaviour {
    std::string greeting = "200 Fake news server ready - posting allowed";
    // Send the settings line of "!GROUPINFO" in a write of its own, after a
    // pause, rather than together with the status line.
    bool settingsLineApart = false;
    // Send every reply in pieces of this many bytes (0: whole).
    std::size_t chunk = 0;
    // A command line that begins with one of these is answered with a failure.
    std::vector<std::string> failCommands;
    // A command line that begins with one of these gets no answer at all.
    std::vector<std::string> silentCommands;
    // A command line that begins with one of these is told to send its list;
    // then the server reads nothing more (its receive buffer made small), so
    // a long list fills the connection. It closes when it stops, or a minute
    // on, so a client that never gives up still ends.
    std::vector<std::string> deafCommands;
    std::optional<Flood> flood;
    // Told every line a client sends, as it arrives (the server's thread).
    std::function<void(const std::string&)> onLine;
};

// A server with two newsgroups, two users and two access groups:
// comp.test holds articles 101 to 110 (one body line begins with "."),
// alt.empty none; the administration password is "secret".
State SampleState();

class Server {
  public:
    explicit Server(State state = {}, Behaviour behaviour = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t Port() const { return port_; }
    // "127.0.0.1:port", as the administrator's server address.
    std::string Address() const;

    // The state once every connection made so far has been served to its end.
    State Snapshot() const;
    void SetBehaviour(Behaviour behaviour);
    // The lines received since the last call (and forgets them), once every
    // connection made so far has been served to its end.
    std::vector<std::string> TakeReceived();

  private:
    void Run();
    void Serve(int fd);
    // Waits until no connection is being served or waiting to be accepted.
    void Settle() const;

    mutable std::mutex mutex_;
    State state_;
    Behaviour behaviour_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};
    std::thread thread_;
};

}  // namespace veltrane::newsadmin::fake
