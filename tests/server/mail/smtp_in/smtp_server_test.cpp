// The SMTP listener on a loopback port, started and closed through the hooks
// it installs, as the engine does.
#include "server/mail/smtp_in/smtp_server.h"

#include <gtest/gtest.h>

#include "tests/server/mail/listener_hooks.h"
#include "tests/support/engine_fakes.h"

namespace veltrane::mail {
namespace {

class SmtpServerTest : public ::testing::Test {
  protected:
    SmtpServerTest() { testing::StartThroughHooks(f, server, engine::kSmtpListener); }
    ~SmtpServerTest() override { testing::ShutDownThroughHook(f, engine::kSmtpListener); }

    engine::testing::EngineFixture f;
    engine::CSystemSocketManager manager{f.clock};
    MailContext mail{f.context.state, f.context.runtime, f.context.clock, {}};
    SmtpServer server{f.context, manager, mail};
};

TEST_F(SmtpServerTest, ALiveChangeMovesTheListenerAndShutDownEndsIt) {
    testing::CheckListenerFollowsItsHooks(f, manager,
                                          {engine::kSmtpListener, engine::kSmtpClientKind,
                                           "SMTPServerListenPort", "220 ", "QUIT", "221 "},
                                          [this] { return server.listenSocket(); });
}

}  // namespace
}  // namespace veltrane::mail
