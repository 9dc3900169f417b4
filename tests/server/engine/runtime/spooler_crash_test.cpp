/*
 * Checks the sender address and the text of the spooler crash warning, both built from the primary
 * domain and the spool folder held in the engine state.
 */
#include "server/engine/runtime/spooler_crash.h"

#include <gtest/gtest.h>

namespace veltrane::engine {
namespace {

TEST(SpoolerCrash, SenderAndBody) {
    EngineState state;
    state.primaryDomain.Set("example.test");
    state.folders[kSpoolDir] = "/srv/veltrane/spool/";
    EXPECT_EQ(SpoolerCrashSender(state), "VeltraneServer@example.test");

    std::string body = SpoolerCrashBody(state);
    EXPECT_EQ(
        body.rfind(
            "Warning!  The Veltrane server has detected that the message spooler has possibly\r\n"
            "crashed.  This is usually the result of a corrupt message that could not be\r\n"
            "handled by the Veltrane message processor.\r\n\r\n",
            0),
        0u);
    EXPECT_NE(
        body.find(
            "\r\n   in the following server directory:\r\n\r\n     /srv/veltrane/spool/\r\n\r\n"),
        std::string::npos);
    EXPECT_NE(body.find("   in front of the load line in SYS:\\SYSTEM\\AUTOEXEC.NCF.\r\n"),
              std::string::npos);
    const std::string last = "   a client to collect with a mail reader.\r\n";
    EXPECT_EQ(body.substr(body.size() - last.size()), last);
    // Each search resumes two characters after the last match, past the CRLF just counted, so the
    // loop moves on and ends at npos. A wording change that adds or removes a line must change the
    // 48 too.
    int lines = 0;
    for (std::size_t at = 0; (at = body.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 48);
}

}  // namespace
}  // namespace veltrane::engine
