// The POP3 session: the command table in both states, the message table and
// its replies, retrieval as stored, deletions and read marks committed only at
// QUIT, the in-use mark, XSTEALTH, admission and the password limit.
#include "server/mail/pop3/pop3_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "tests/server/mail/pop3_fixture.h"
#include "tests/support/sys_wait.h"

namespace veltrane::mail {
namespace {

using testing::Pop3Fixture;

// Three messages in the store's form: dot-stuffed, no final line end.
const std::string kFirst = "From: a@example.com\r\nSubject: one\r\n\r\nLine 1\r\n..dotted\r\nLast";
// This is 20 bytes without a final line end, so a reply that sends it has to add CR LF before the
// terminator. kFirst, at 59 bytes, is in the same position.
const std::string kSecond = "Subject: two\r\n\r\nbody";
// The 43 bytes already end with the terminator line. RETR must send them as they are, since a
// second terminator would be taken for the reply to the next command.
const std::string kThird = "Subject: three\r\n\r\nends with terminator\r\n.\r\n";

// Each test gets a fixture of its own, so settings, files and log lines do not carry over from one
// test to another.
class Pop3SessionTest : public ::testing::Test {
  protected:
    // The names rise with the intended numbers, so the messages are 1, 2 and 3 even when the files
    // are created within one second. Call this before logging on, as the session works from the
    // listing it made then.
    void PutThree() {
        f.PutMessage("alice", "00000001.MSG", kFirst);
        f.PutMessage("alice", "00000002.MSG", kSecond);
        f.PutMessage("alice", "00000003.MSG", kThird);
    }
    Pop3Fixture f;
};

// The rows run in order over one connection and each depends on the state the earlier ones left.
// Moving a row across USER or PASS changes the reply it should get.
TEST_F(Pop3SessionTest, AuthorizationStateCommands) {
    auto c = f.Connect();
    // The greeting has to be read first, or each later reply would be compared with the row after
    // its own.
    EXPECT_EQ(c->Line(), "+OK Veltrane POP server ready and waiting");
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"STAT", "-ERR We dont even know each other yet"},
        {"list 1", "-ERR We dont even know each other yet"},
        {"RETR 1", "-ERR We dont even know each other yet"},
        {"DELE 1", "-ERR We dont even know each other yet"},
        {"NOOP", "-ERR We dont even know each other yet"},
        {"XSTEALTH alice", "-ERR Huh, do you speaka my language"},  // switched off
        {"HELO", "-ERR Huh, do you speaka my language"},
        {"PASS alice-secret", "-ERR Whoa, whats your name first"},
        {"USER", "-ERR User Who"},
        {"USER nobody", "-ERR It is usually best to give a valid login name"},
        {"PASS alice-secret", "-ERR Whoa, whats your name first"},  // the unknown name is not held
        {"USERXalice", "+OK Only one step to freedom"},  // only the first four letters count
        {"PASS wrong", "-ERR No that is not your password, go away"},
        {"", "-ERR Please send something more meaningful"},
        {"pass alice-secret", "+OK I have 0 messages waiting"},
        {"USER bob", "-ERR I know that already"},
        {"PASS x", "-ERR I already know that"},
        {"STAT", "+OK 0 0"},
        {"LIST", "+OK 0 messages (0 octets)"},
        {".", "-ERR Huh, do you speaka my language"},  // LIST's terminator came before this reply
        {"RSET", "+OK There was nothing to reset anyway"},
        {"NOOP", "+OK I will just wait here"},
        {"LAST", "+OK 0"},
        {"QUIT", "+OK Its been good doing business"},
    };
    for (const auto& test : cases) {
        // This row sends nothing. It takes the terminator line of the empty LIST off the
        // connection, which would otherwise be read as the answer to RSET.
        if (std::string(test.line) == ".") {
            EXPECT_EQ(c->Line(), ".");
            continue;
        }
        EXPECT_EQ(c->Command(test.line), test.reply) << test.line;
    }
    EXPECT_TRUE(c->Closed());
}

// A line of spaces is skipped in silence, while the truly empty line in the table above gets an
// error reply.
TEST_F(Pop3SessionTest, BlankLinesGetNoReplyAndQuitBeforeLogOn) {
    auto c = f.Connect();
    c->Line();
    // Send does not wait for an answer. If the server did reply to the blank line, that reply
    // would be read below in place of QUIT's.
    c->Send("   \r\n");
    EXPECT_EQ(c->Command("QUIT"), "+OK Maybe next time we can get to know each other better");
    EXPECT_TRUE(c->Closed());
}

// One session runs through the whole test, so the order matters: LAST depends on the retrievals
// before it, and the listings after DELE on the deletion.
TEST_F(Pop3SessionTest, TransactionCommandsOverThreeMessages) {
    PutThree();
    auto c = f.Connect();
    c->Line();
    c->Command("USER alice");
    EXPECT_EQ(c->Command("PASS alice-secret"), "+OK I have 3 messages waiting");
    // The sum is 59 + 20 + 43 = 122. Sizes are those of the stored files, with doubled dots
    // counted and without the line end or terminator that a reply may add.
    const std::string total = std::to_string(kFirst.size() + kSecond.size() + kThird.size());
    EXPECT_EQ(c->Command("STAT"), "+OK 3 " + total);
    // Replies of several lines are fetched with Send and UpToTerminator. Command reads a single
    // line and would leave the rest for the next command.
    c->Send("LIST\r\n");
    EXPECT_EQ(c->UpToTerminator(), "+OK 3 messages (" + total + " octets)\r\n1 " +
                                       std::to_string(kFirst.size()) + "\r\n2 " +
                                       std::to_string(kSecond.size()) + "\r\n3 " +
                                       std::to_string(kThird.size()) + "\r\n.\r\n");
    EXPECT_EQ(c->Command("LIST 2"), "+OK 2 " + std::to_string(kSecond.size()));
    // One past the last message and a negative number are refused alike, so neither reaches the
    // message table as an index.
    EXPECT_EQ(c->Command("LIST 4"), "-ERR That message is not here");
    EXPECT_EQ(c->Command("LIST -1"), "-ERR That message is not here");

    // Retrieval: the stored bytes, then the terminator unless the file ends with one.
    EXPECT_EQ(c->Command("RETR 1"), "+OK " + std::to_string(kFirst.size()) + " octets");
    // The doubled dot goes out as stored, since the file is already in the form the protocol
    // wants. Stuffing it again would give the client an extra dot.
    EXPECT_EQ(c->UpToTerminator(), kFirst + "\r\n.\r\n");
    EXPECT_EQ(c->Command("RETR 3"), "+OK " + std::to_string(kThird.size()) + " octets");
    // Nothing follows the stored bytes, so the terminator the client sees is the file's own and is
    // part of the 43 octets announced.
    EXPECT_EQ(c->UpToTerminator(), kThird);
    EXPECT_EQ(c->Command("RETR 9"), "-ERR I do not have that messages");
    // LAST gives the highest number retrieved, although message 2 was passed over. The refused
    // RETR 9 did not raise it.
    EXPECT_EQ(c->Command("LAST"), "+OK 3");

    // TOP: header, the empty line, then as many body lines as asked.
    EXPECT_EQ(c->Command("TOP 1 0"), "+OK Heres what you wanted");
    EXPECT_EQ(c->UpToTerminator().substr(0), "From: a@example.com\r\nSubject: one\r\n\r\n.\r\n");
    EXPECT_EQ(c->Command("TOP 1 2"), "+OK Heres what you wanted");
    // Two body lines are sent and the third, "Last", is left out. The doubled dot stays as stored
    // here too.
    EXPECT_EQ(c->UpToTerminator(),
              "From: a@example.com\r\nSubject: one\r\n\r\nLine 1\r\n..dotted\r\n.\r\n");
    EXPECT_EQ(c->Command("TOP 2 5"), "+OK Heres what you wanted");
    // Asking for more lines than the body has gives the whole body. Its unfinished last line gets
    // a line end, so that the terminator stands on a line of its own.
    EXPECT_EQ(c->UpToTerminator(), "Subject: two\r\n\r\nbody\r\n.\r\n");
    // The line count is required; leaving it out is an error and is not read as 0.
    EXPECT_EQ(c->Command("TOP 2"), "-ERR How many lines would you like");
    EXPECT_EQ(c->Command("TOP 7 1"), "-ERR You have asked for an invalid message number");

    // DELE hides a message from every listing until RSET.
    EXPECT_EQ(c->Command("DELE"), "-ERR Are you mad");
    EXPECT_EQ(c->Command("DELE 2"), "+OK");
    EXPECT_EQ(c->Command("DELE 2"), "-ERR But you already did that");
    EXPECT_EQ(c->Command("LIST 2"), "-ERR Already deleted sorry");
    EXPECT_EQ(c->Command("UIDL 2"), "-ERR Already deleted sorry");
    EXPECT_EQ(c->Command("RETR 2"), "-ERR If you had not deleted it maybe");
    EXPECT_EQ(c->Command("TOP 2 1"), "-ERR If you had not deleted it maybe");
    // Without message 2 the total is 59 + 43 = 102.
    const std::string less = std::to_string(kFirst.size() + kThird.size());
    EXPECT_EQ(c->Command("STAT"), "+OK 2 " + less);
    c->Send("LIST\r\n");
    // The remaining messages keep the numbers 1 and 3. Closing the gap would make a client's next
    // DELE hit a different message.
    EXPECT_EQ(c->UpToTerminator(), "+OK 2 messages (" + less + " octets)\r\n1 " +
                                       std::to_string(kFirst.size()) + "\r\n3 " +
                                       std::to_string(kThird.size()) + "\r\n.\r\n");
    EXPECT_EQ(c->Command("RSET"), "+OK I recovered 1 messages");
    EXPECT_EQ(c->Command("STAT"), "+OK 3 " + total);
    EXPECT_EQ(c->Command("LAST"), "+OK 3");  // RSET leaves LAST alone
    EXPECT_EQ(c->Command("USER alice"), "-ERR I know that already");
    c->Command("QUIT");
}

// These are two edges of TOP: a file that ends inside its header, and one that ends right after
// the empty line that closes it.
TEST_F(Pop3SessionTest, TopOnHeaderWithoutEndAndOnEmptyLastLine) {
    f.PutMessage("alice", "00000001.MSG", "Subject: cut\r\nX-A: b");
    f.PutMessage("alice", "00000002.MSG", "Subject: s\r\n\r\n");
    auto c = f.Connect();
    ASSERT_TRUE(c->LogOn("alice", "alice-secret"));
    // The status line is read and dropped here, so that the text fetched next begins with the
    // message.
    c->Command("TOP 1 3");
    // The header has no closing empty line and none is made up: the cut line gets its line end and
    // the terminator follows.
    EXPECT_EQ(c->UpToTerminator(), "Subject: cut\r\nX-A: b\r\n.\r\n");
    c->Command("TOP 2 3");
    // With body lines asked for, the empty end of the file goes out as one more empty line. TOP
    // with a count of 0 on message 1, in the test above, adds no such line.
    EXPECT_EQ(c->UpToTerminator(), "Subject: s\r\n\r\n\r\n.\r\n");
}

// The expected id is made of 3a4fc880, the time in hex, then 31a, which is 1000 in base 18, then
// the file's name without extension. Clients recognise messages they already have by this text.
TEST_F(Pop3SessionTest, UniqueIdIsTimeSizeAndName) {
    f.PutMessage("alice", "00k3c9a1.MSG", std::string(1000, 'x'));
    const std::string path = f.folder.Path("users/alice/00k3c9a1.MSG");
    utimbuf times{978307200, 978307200};  // 2001-01-01 00:00:00 UTC
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
    // The second session lists the mailbox anew and must give the same id, so the id depends on
    // the file and not on the session.
    for (int session = 0; session < 2; ++session) {
        auto c = f.Connect();
        ASSERT_TRUE(c->LogOn("alice", "alice-secret"));
        EXPECT_EQ(c->Command("UIDL 1"), "+OK 1 3a4fc88031a00k3c9a1");
        c->Send("UIDL\r\n");
        // The full list opens with a bare +OK, while the form for one message puts number and id
        // on the status line itself.
        EXPECT_EQ(c->UpToTerminator(), "+OK\r\n1 3a4fc88031a00k3c9a1\r\n.\r\n");
        c->Command("QUIT");
    }
}

// Numbers are given after unusable files are dropped. The first is empty and the second locked, so
// 00000003.msg becomes message 1, with its 43 bytes.
TEST_F(Pop3SessionTest, LockedAndEmptyFilesGetNoNumber) {
    f.PutMessage("alice", "00000001.MSG", "");
    f.PutMessage("alice", "00000002.MSG", kSecond);
    f.PutMessage("alice", "00000002.LCK", "lck");
    f.PutMessage("alice", "00000003.msg", kThird);
    auto c = f.Connect();
    c->Line();
    c->Command("USER alice");
    EXPECT_EQ(c->Command("PASS alice-secret"), "+OK I have 1 messages waiting");
    EXPECT_EQ(c->Command("LIST 1"), "+OK 1 " + std::to_string(kThird.size()));
}

// A deletion or a read mark is a note in the session until QUIT carries it out. The first session
// checks the folder before and after QUIT, and the next one finds what was written.
TEST_F(Pop3SessionTest, DeletionsAndReadMarksAreWrittenOnlyAtQuit) {
    PutThree();
    {
        auto c = f.Connect();
        ASSERT_TRUE(c->LogOn("alice", "alice-secret"));
        c->Command("DELE 1");
        c->Command("RETR 2");
        c->UpToTerminator();
        c->Command("RETR 3");
        c->UpToTerminator();
        // DELE and RETR have been answered by now, yet the folder is unchanged.
        EXPECT_TRUE(f.folder.Exists("users/alice/00000001.MSG"));
        EXPECT_FALSE(f.folder.Exists("users/alice/00000002.LST"));
        c->Command("RSET");  // message 3's retrieval is forgotten again
        // RSET also cancelled the first deletion and the mark of message 2, so both are asked for
        // again. Message 3 is not, which is why it must end up without a mark.
        c->Command("DELE 1");
        c->Command("RETR 2");
        c->UpToTerminator();
        EXPECT_EQ(c->Command("QUIT"), "+OK Its been good doing business");
        // Join waits for the session to end, so the checks on files and on the in-use mark do not
        // race with it.
        c->Join();
    }
    EXPECT_FALSE(f.folder.Exists("users/alice/00000001.MSG"));
    // The mark is a small file beside the message, with the same name and the extension LST.
    EXPECT_EQ(f.folder.ReadFile("users/alice/00000002.LST"), "lst");
    EXPECT_FALSE(f.folder.Exists("users/alice/00000003.LST"));
    EXPECT_FALSE(f.InUse("alice"));

    auto next = f.Connect();
    next->Line();
    next->Command("USER alice");
    EXPECT_EQ(next->Command("PASS alice-secret"), "+OK I have 2 messages waiting");
    EXPECT_EQ(next->Command("LAST"), "+OK 1");  // the read mark of what is now message 1
    // Message 1 of this session is the file 00000002.MSG, because the earlier message 1 is gone
    // and the numbering started over.
    next->Command("DELE 1");
    next->Command("QUIT");
    next->Join();
    EXPECT_FALSE(f.folder.Exists("users/alice/00000002.MSG"));
    EXPECT_FALSE(f.folder.Exists("users/alice/00000002.LST"));  // goes with its message
}

// Two things are checked in one mailbox: a body of more than 200000 bytes, too long to pass in a
// single small buffer, and a read mark with a lower-case extension.
TEST_F(Pop3SessionTest, LargeMessageArrivesWholeAndReadMarkCountsInAnyCase) {
    std::string big;
    for (int i = 0; big.size() < 200000; ++i)
        big += "line " + std::to_string(i) + " of a long one\r\n";
    big += "end";
    f.PutMessage("alice", "00000001.MSG", big);
    f.PutMessage("alice", "00000002.MSG", kSecond);
    f.folder.WriteFile("users/alice/00000002.lst", "lst");
    auto c = f.Connect();
    ASSERT_TRUE(c->LogOn("alice", "alice-secret"));
    // The mark on message 2 is enough for LAST to start at 2, although this session has retrieved
    // nothing yet.
    EXPECT_EQ(c->Command("LAST"), "+OK 2");
    EXPECT_EQ(c->Command("RETR 1"), "+OK " + std::to_string(big.size()) + " octets");
    // The whole text is compared, so a piece lost, repeated or out of order anywhere in it fails
    // the test. The line end is added because the text stops at "end".
    EXPECT_EQ(c->UpToTerminator(), big + "\r\n.\r\n");
    c->Command("DELE 2");
    c->Command("QUIT");
    c->Join();
    EXPECT_FALSE(f.folder.Exists("users/alice/00000002.MSG"));
    // The mark is removed under the name it really has. Deleting a name built with .LST would
    // leave this file behind on a case-sensitive file system.
    EXPECT_FALSE(f.folder.Exists("users/alice/00000002.lst"));
}

// The listing made at log-on says what was in the folder then, so a message has to be checked
// again when it is opened. RETR and TOP must both refuse a name that now leads to another file.
TEST_F(Pop3SessionTest, MessageSwappedAfterLogOnForALinkToAFileOutsideIsNotSent) {
    PutThree();
    f.folder.WriteFile("outside.txt", "Subject: not hers\r\n\r\nsecret");
    const std::string outside = f.folder.Path("outside.txt");
    auto c = f.Connect();
    ASSERT_TRUE(c->LogOn("alice", "alice-secret"));
    // Message 1 becomes a symbolic link to the outside file, message 2 a
    // second name of it, under the names the session listed.
    const std::string first = f.folder.Path("users/alice/00000001.MSG");
    const std::string second = f.folder.Path("users/alice/00000002.MSG");
    // The old file has to go first, since neither symlink nor link replaces an existing name.
    ASSERT_EQ(::unlink(first.c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), first.c_str()), 0);
    ASSERT_EQ(::unlink(second.c_str()), 0);
    // A second hard link looks like a regular file, so a check for symbolic links cannot tell it
    // apart. The file's link count, now 2, gives it away.
    ASSERT_EQ(::link(outside.c_str(), second.c_str()), 0);
    const struct {
        const char* command;
        const char* reply;
    } cases[] = {
        {"RETR 1", "-ERR Oh dear, my joints are aching"},
        {"TOP 1 5", "-ERR Oh dear somethings gone wrong"},
        {"RETR 2", "-ERR Oh dear, my joints are aching"},
        {"TOP 2 5", "-ERR Oh dear somethings gone wrong"},
    };
    // Each answer is a single error line with nothing of the file's text after it. Otherwise the
    // next command would read that text as its reply.
    for (const auto& test : cases) EXPECT_EQ(c->Command(test.command), test.reply) << test.command;
    EXPECT_TRUE(f.Logged("not following the symbolic link"));
    EXPECT_TRUE(f.Logged("a file with more than one link"));
    // The message left as it was still goes out.
    EXPECT_EQ(c->Command("RETR 3"), "+OK " + std::to_string(kThird.size()) + " octets");
    EXPECT_EQ(c->UpToTerminator(), kThird);
}

// A connection that ends without QUIT must drop its deletions and read marks, yet still give the
// mailbox back.
TEST_F(Pop3SessionTest, DroppedConnectionChangesNothingAndReleasesTheMailbox) {
    PutThree();
    auto c = f.Connect();
    ASSERT_TRUE(c->LogOn("alice", "alice-secret"));
    EXPECT_TRUE(f.InUse("alice"));
    c->Command("DELE 1");
    c->Command("RETR 2");
    c->UpToTerminator();
    c->Drop();
    EXPECT_FALSE(f.InUse("alice"));
    EXPECT_TRUE(f.folder.Exists("users/alice/00000001.MSG"));
    EXPECT_FALSE(f.folder.Exists("users/alice/00000002.LST"));
    // The end of the connection may be logged in either of two ways, so either line is accepted.
    EXPECT_TRUE(f.Logged("Communication failed with client") ||
                f.Logged("Closing connection with client"));

    auto again = f.Connect();
    ASSERT_TRUE(again->LogOn("alice", "alice-secret"));
    // A new log-on succeeds, so the mailbox is free, and the count of 3 includes the message that
    // was marked for deletion.
    EXPECT_EQ(again->Command("STAT").substr(0, 6), "+OK 3 ");
}

// The mailbox is held from a successful PASS until the session ends. A refused log-on leaves its
// connection open and the user name in place.
TEST_F(Pop3SessionTest, SecondLogOnToAHeldMailboxIsRefusedUntilTheFirstEnds) {
    auto first = f.Connect();
    ASSERT_TRUE(first->LogOn("alice", "alice-secret"));
    auto second = f.Connect();
    second->Line();
    second->Command("USER alice");
    EXPECT_EQ(second->Command("PASS alice-secret"),
              "-ERR Someone is already connected on your account");
    // Another account is not held by it.
    auto bob = f.Connect();
    EXPECT_TRUE(bob->LogOn("bob", "bob-secret"));
    first->Command("QUIT");
    // Without waiting for the first session to end, the retry below could come while the mailbox
    // is still held.
    first->Join();
    // The refused session kept the name and may try again on the same connection.
    EXPECT_EQ(second->Command("PASS alice-secret"), "+OK I have 0 messages waiting");
}

// Checking whether a mailbox is free and taking it have to be one step. Were they two, several of
// these log-ons could find it free together; repeating the round gives such an overlap more
// chances to show.
TEST_F(Pop3SessionTest, ConcurrentLogOnsToOneMailboxLetOnlyOneIn) {
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<testing::Pop3Client>> clients;
        // The clients are first brought to the point where just PASS is missing, so that the
        // passwords can then be sent close together.
        for (int i = 0; i < 6; ++i) {
            clients.push_back(f.Connect());
            clients.back()->Line();
            clients.back()->Command("USER alice");
        }
        // The passwords are sent without waiting for replies. Using Command here would make each
        // log-on finish before the next began, and nothing would compete.
        for (auto& c : clients) c->Send("PASS alice-secret\r\n");
        int in = 0, refused = 0;
        // The client that got in stays connected while the replies are read, so none of the others
        // can succeed late. A reply of some other kind adds to neither count and fails the checks
        // below.
        for (auto& c : clients) {
            const std::string reply = c->Line();
            if (reply.rfind("+OK I have", 0) == 0) ++in;
            if (reply == "-ERR Someone is already connected on your account") ++refused;
        }
        EXPECT_EQ(in, 1);
        EXPECT_EQ(refused, 5);
        // Destroying the clients ends their sessions, which frees the mailbox for the next round.
        clients.clear();
        EXPECT_FALSE(f.InUse("alice"));
    }
}

// XSTEALTH reports count and size by name alone, without a password. It neither needs the mailbox
// to be free nor takes it, and it leaves no read marks.
TEST_F(Pop3SessionTest, StealthCountsWithoutLockingOrMarking) {
    PutThree();
    f.state.enableXStealth = true;
    const std::string total = std::to_string(kFirst.size() + kSecond.size() + kThird.size());
    auto holder = f.Connect();
    ASSERT_TRUE(holder->LogOn("alice", "alice-secret"));  // held, yet still counted

    auto c = f.Connect();
    c->Line();
    EXPECT_EQ(c->Command("XSTEALTH alice"), "+OK 3 " + total);
    EXPECT_EQ(c->Command("xstealth nobody"), "-ERR Sorry, that name is not welcome here");
    // Still in the authorization state: the name of XSTEALTH is not held for PASS.
    EXPECT_EQ(c->Command("PASS bob-secret"), "-ERR Whoa, whats your name first");
    c->Command("USER bob");
    c->Command("PASS bob-secret");
    // After a log-on the command is refused, even for another account's name.
    EXPECT_EQ(c->Command("XSTEALTH alice"), "-ERR Only available in authorization state");
    holder->Command("QUIT");
    holder->Join();
    EXPECT_FALSE(f.folder.Exists("users/alice/00000001.LST"));
}

// With a limit of 3 the third wrong password still gets its usual reply before the connection is
// closed.
TEST_F(Pop3SessionTest, PasswordAttemptsEndTheSessionAndPasswordsStayOutOfTheLog) {
    f.state.maxPOPPasswordAttempts = 3;
    auto c = f.Connect();
    c->Line();
    c->Command("USER alice");
    EXPECT_EQ(c->Command("PASS guess-one"), "-ERR No that is not your password, go away");
    EXPECT_EQ(c->Command("PASS guess-two"), "-ERR No that is not your password, go away");
    EXPECT_EQ(c->Command("PASS guess-three"), "-ERR No that is not your password, go away");
    EXPECT_TRUE(c->Closed());
    c->Join();
    EXPECT_TRUE(f.Logged("Client exceeded maximum password retries"));
    EXPECT_TRUE(f.Logged("< PASS"));
    // The three guesses share this word, so one search covers them. The check above shows that the
    // command itself is logged, so the password was left out rather than the whole line.
    EXPECT_FALSE(f.Logged("guess"));

    f.state.maxPOPPasswordAttempts = 0;  // no limit
    auto d = f.Connect();
    d->Line();
    d->Command("USER alice");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(d->Command("PASSxwrong"), "-ERR No that is not your password, go away");
    EXPECT_EQ(d->Command("PASS alice-secret"), "+OK I have 0 messages waiting");
    EXPECT_FALSE(f.Logged("wrong"));
}

// A failed log-on makes later password checks from the same address wait. The wait belongs to the
// address: it neither takes the mailbox nor delays others. The fake clock stands still, so the
// times in the log lines are exact.
TEST_F(Pop3SessionTest, AfterAFailedLogOnTheAddressWaitsItsTurnWithoutHoldingTheMailbox) {
    engine::LogOnThrottle::Timings timings;
    // With the first and the longest hold equal, the delay does not depend on how many failures
    // there were.
    timings.firstHoldMs = timings.maxHoldMs = 1500;
    f.runtime.logOnThrottle.SetTimings(timings);
    auto guesser = f.Connect("10.0.0.9");
    guesser->Line();
    guesser->Command("USER alice");
    EXPECT_EQ(guesser->Command("PASS wrong"), "-ERR No that is not your password, go away");

    // The right password from that address, on another connection, waits
    // too: the clock stands still until the test moves it on.
    auto held = f.Connect("10.0.0.9");
    held->Line();
    held->Command("USER alice");
    held->Send("PASS alice-secret\r\n");
    // The log line shows that the wait has begun. Moving the clock before that could let the time
    // pass unnoticed by the waiting session.
    ASSERT_TRUE(test::WaitUntil([&] {
        return f.Logged("Password check held for 1500 ms after failed log-ons from 10.0.0.9");
    }));
    // Meanwhile another address logs on to the same mailbox at once and leaves.
    auto other = f.Connect("10.0.0.10");
    // This log-on would be refused as already connected if the waiting session had taken the
    // mailbox.
    EXPECT_TRUE(other->LogOn("alice", "alice-secret"));
    EXPECT_EQ(other->Command("QUIT"), "+OK Its been good doing business");
    // The other session must have released the mailbox before the clock moves, or the waiting
    // log-on would find it in use.
    other->Join();
    f.clock.AdvanceMilliseconds(1500);
    EXPECT_EQ(held->Line(), "+OK I have 0 messages waiting");

    // A wrong guess counts against its session's attempts too; a stop ends a wait.
    f.state.maxPOPPasswordAttempts = 1;
    timings.firstHoldMs = timings.maxHoldMs = 20000;
    f.runtime.logOnThrottle.SetTimings(timings);
    auto last = f.Connect("10.0.0.9");
    last->Line();
    last->Command("USER bob");
    last->Send("PASS guess\r\n");
    ASSERT_TRUE(test::WaitUntil([&] {
        // The hold still counts from the wrong password at the start: 20000 ms less the 1500 ms
        // the clock has moved leaves 18500. The log-on that succeeded in between did not clear it.
        return f.Logged("Password check held for 18500 ms after failed log-ons from 10.0.0.9");
    }));
    f.runtime.logOnThrottle.Stop();
    EXPECT_TRUE(last->Closed());
    // With the limit at 1, a guess that had been checked and found wrong would have logged this
    // line. Its absence shows that the stop closed the session before that.
    EXPECT_FALSE(f.Logged("Client exceeded maximum password retries"));
}

TEST_F(Pop3SessionTest, PasswordsShownInLogWhenAskedFor) {
    f.state.passwordsShownInLog = true;
    auto c = f.Connect();
    ASSERT_TRUE(c->LogOn("alice", "alice-secret"));
    EXPECT_TRUE(f.Logged("< PASS alice-secret"));
}

// The three connections stay open together, since a session that ended would give its place to the
// next client.
TEST_F(Pop3SessionTest, AdmissionServesExactlyMaxPopClients) {
    f.state.maxPOPClients = 2;
    auto one = f.Connect();
    EXPECT_EQ(one->Line(), "+OK Veltrane POP server ready and waiting");
    auto two = f.Connect();
    EXPECT_EQ(two->Line(), "+OK Veltrane POP server ready and waiting");
    auto three = f.Connect();
    // The refusal takes the place of the greeting, so the client is turned away before it can send
    // a command.
    EXPECT_EQ(three->Line(), "-ERR Too many users, try later");
    EXPECT_TRUE(three->Closed());
    // The recorded peak stays at 2: the client that was refused does not count towards it.
    EXPECT_EQ(f.runtime.audit.peaks[0].load(), 2);
}

TEST_F(Pop3SessionTest, RotatingRepliesWalkTheColumns) {
    f.state.enableMultiMessage = true;
    // The wording is picked by a counter kept in the server's state, so starting it at 0 makes the
    // sequence below predictable.
    f.state.replyWordingCounter = 0;
    // There are seven columns, the last four with the same text. The eighth connection returns to
    // the first wording, which shows where the counter wraps.
    const char* expected[] = {"+OK Veltrane POP server ready and waiting",
                              "+OK Veltrane ready to do business",
                              "+OK Veltrane awaiting your instruction",
                              "+OK Veltrane POP server ready",
                              "+OK Veltrane POP server ready",
                              "+OK Veltrane POP server ready",
                              "+OK Veltrane POP server ready",
                              "+OK Veltrane POP server ready and waiting"};
    for (const char* greeting : expected) {
        auto c = f.Connect();
        EXPECT_EQ(c->Line(), greeting);
        c->Drop();
    }
    // The column can also be given directly; 1 is the second wording of the reply to a wrong
    // password.
    EXPECT_EQ(RotatingPop3Reply(Pop3Rotating::kWrongPassword, 1),
              "-ERR Wrong, wrong, wrong.  I need the correct password.");
}

TEST_F(Pop3SessionTest, GreetingFromTheSystemMessage) {
    f.state.systemMessages.Write([](auto& messages) {
        // The index counts from 0, so this is the template numbered 23. Its subject replaces the
        // built-in text after "+OK ".
        messages[22].subject = "Welcome to the test server";
        return 0;
    });
    auto c = f.Connect();
    EXPECT_EQ(c->Line(), "+OK Welcome to the test server");
}

// The number is read from a fixed position, whatever the fifth character is. Spaces and a sign may
// come before the digits, and the first character that is not a digit ends it, as the x does after
// +7.
TEST(Pop3ArgumentNumberTest, ReadsDecimalFromTheSixthCharacter) {
    EXPECT_EQ(Pop3ArgumentNumber("RETR 12\r\n"), 12);
    EXPECT_EQ(Pop3ArgumentNumber("RETR    +7x"), 7);
    EXPECT_EQ(Pop3ArgumentNumber("RETR -3"), -3);
    // Without digits, or on a line too short to have a sixth character, the result is 0. No
    // message has that number, since numbering starts at 1.
    EXPECT_EQ(Pop3ArgumentNumber("RETR abc"), 0);
    EXPECT_EQ(Pop3ArgumentNumber("RETR"), 0);
    // A number too long for the type must stay large. If it wrapped round it could come out as the
    // number of a real message.
    EXPECT_GT(Pop3ArgumentNumber("RETR 99999999999999999999999"), 1000000);
}

}  // namespace
}  // namespace veltrane::mail
