// The auto-responder's reply as a message of its own: made whole or not at all.
#include "server/mail/lists/auto_replies.h"

#include <gtest/gtest.h>

#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

// A reply whose list cannot be made was once kept back under its lock, a
// listless message that no queue run would ever take up. Now nothing of it
// stays, and the caller hears that the reply it owes was not made.
TEST(AutoReplies, AReplyWhoseListCannotBeMadeLeavesNoMessageOrLock) {
    testing::MailFixture f;
    f.AddHostedDomain("example.com");
    engine::ResponderEntry entry;
    entry.address = "info@example.com";
    entry.enabled = true;
    entry.subject = "Thanks";
    f.state.responders.Write([&](auto& list) { list.push_back(entry); });
    // The name the reply's list needs is taken, by a list an earlier run left.
    f.folder.WriteFile("Outbox/01LCVB00.MSR", "stray");
    EXPECT_EQ(SendAutoResponse(f.context, "info@example.com", "out@else.org"), kReplyNotMade);
    for (const auto& name : f.Files("Outbox")) {
        const std::string extension = name.substr(name.rfind('.') + 1);
        EXPECT_NE(extension, "MSG") << name;
        EXPECT_NE(extension, "LCK") << name;
    }
}

}  // namespace
}  // namespace veltrane::mail
