// Guide's answers for a mail server with two further domains, POP collection,
// direct sending and two accounts: the setup most of Guide's tests start from.
#pragma once

#include <string>

#include "wizards/guide/guide_answers.h"

namespace veltrane::test {

inline wizards::GuideAnswers GuideMailServerAnswers(const std::string& base) {
    wizards::GuideAnswers a;
    a.baseDirectory = base;
    a.serverMode = 0;
    a.primaryDomain = "example.com";
    a.moreThanOneDomain = true;
    a.additionalDomains = {"example.org", "example.net"};
    a.incomingMethod = 0;
    a.outgoingMethod = 1;
    a.dnsServer1 = "192.0.2.53";
    a.popServer = "pop.isp.example";
    a.popUserName = "examplecom";
    a.popPassword = "secret99";
    a.connectionSpeed = 1;
    a.userLookupMethod = 1;
    a.userAccounts = {{"anna", "pw-anna", ""}, {"joe", "pw-joe", "JOE"}};
    a.postmasterAddress = "joe@example.com";
    return a;
}

}  // namespace veltrane::test
