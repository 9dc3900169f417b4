// One POP3 session (the "POP Client" thread): the authorization state with
// USER, PASS and the XSTEALTH count, the transaction state over a message
// table built at log-on, and the update at QUIT. The account's in-use mark is
// held from log-on to the end of the session; deletions and read marks are
// written only when QUIT arrives in the transaction state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailbox_door.h"
#include "platform/sys/file.h"
#include "server/engine/config/user_directory.h"
#include "server/engine/net/address_places.h"
#include "server/engine/net/socket_manager.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

// The replies that come in up to four wordings, picked by the server-wide
// reply-wording counter.
enum class Pop3Rotating : int {
    kGreeting,
    kUserFound,
    kUserUnknown,
    kStealthUserUnknown,
    kWrongPassword,
    kAccountInUse,
    kGoodbyeBeforeLogOn,
    kGoodbyeAfterLogOn,
};
// The wording of a reply for a counter value (0 to 6).
std::string_view RotatingPop3Reply(Pop3Rotating reply, int counter);

// The argument number of a command: decimal from the sixth character, leading
// blanks skipped, an optional sign; no digits give 0.
long long Pop3ArgumentNumber(std::string_view line);

class Pop3Session {
  public:
    // clientCount: the POP client connections registered now, this one included.
    Pop3Session(MailContext& context, engine::CSocketConnection& connection, int clientCount);
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    // Runs the dialogue until it ends; the caller deregisters the connection
    // afterwards. The in-use mark is released before Run returns.
    void Run();
    // The connection's place among those of its address not yet logged on,
    // given back at log-on.
    void SetPendingPlace(engine::AddressPlaces::Place* place) { pendingPlace_ = place; }
    // Where a refusal for the service's total of clients is logged, spaced
    // per address with the listener's other refusals; none: each is logged.
    void SetRefusalLines(engine::RefusalLines* lines) { refusalLines_ = lines; }

  private:
    // Whether a message counts as read, and so what QUIT writes for it.
    enum class ReadState {
        kUnread,         // no read mark, not retrieved in this session
        kRetrievedNow,   // retrieved in this session: QUIT writes its read mark
        kMarkedAtLogOn,  // its read mark was there at log-on
    };
    struct Message {
        std::string fileName;
        std::int64_t size = 0;
        std::string uniqueId;
        bool deleted = false;
        ReadState retrieveState = ReadState::kUnread;
        ReadState logOnState = ReadState::kUnread;  // what RSET goes back to
    };

    bool Send(std::string_view text, bool logIt = true);
    bool SendRotating(Pop3Rotating reply);
    void LogReceived(const std::string& line);
    void Dispatch(const std::string& line);

    void User(const std::string& line);
    void Pass(const std::string& line);
    void Stealth(const std::string& line);
    void Stat();
    void List(const std::string& line);
    void Uidl(const std::string& line);
    void Retr(const std::string& line);
    void Top(const std::string& line);
    void Dele(const std::string& line);
    void Rset();
    void Quit();
    void LogOnFailure();
    void ReleaseMark();

    // The message of a number, or none when it is outside 1..n.
    Message* Find(long long number);
    // The message of a one-message LIST or UIDL, or none once the refusal
    // is sent.
    const Message* FindListed(long long number);
    // The message of a RETR or TOP with its file opened into `file`, or none
    // once the refusal is sent: `unknown` for a number outside the list,
    // `unreadable` for a file that does not open.
    Message* OpenToSend(long long number, std::string_view unknown, std::string_view unreadable,
                        sys::UniqueFd& file);

    MailContext& context_;
    engine::CSocketConnection& connection_;
    const int clientCount_;
    std::string id_;
    std::string longPrefix_;   // "[id] > "
    std::string shortPrefix_;  // "[id] - "

    std::optional<engine::UserRecord> account_;
    // The account's folder, held from log-on: every message the session
    // sends or changes is found by its listed name relative to it.
    std::optional<common::MailboxDoor> door_;
    bool authenticated_ = false;
    bool holdsLock_ = false;
    int attemptsLeft_ = -1;  // -1: unlimited
    std::vector<Message> messages_;
    int undeletedCount_ = 0;
    std::int64_t undeletedOctets_ = 0;
    long long last_ = 0;
    int emptyLines_ = 0;
    bool end_ = false;
    bool sendFailed_ = false;
    bool readFailed_ = false;
    engine::AddressPlaces::Place* pendingPlace_ = nullptr;
    engine::RefusalLines* refusalLines_ = nullptr;
};

}  // namespace veltrane::mail
