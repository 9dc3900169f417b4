// Guide's answers for a mail server with two further domains, POP collection,
// direct sending and two accounts: the setup most of Guide's tests start from.
#pragma once

#include <string>

#include "wizards/guide/guide_answers.h"
#include "wizards/guide/guide_flow.h"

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

// A mail server run that keeps every answer Guide offers by itself: only
// what a page requires is given (mode, domain, a direct connection sending
// directly with one DNS server, the postmaster and the postmaster's own
// account with its password, which the postmaster page asks for).
inline wizards::GuideAnswers GuideMailServerDefaultAnswers(const std::string& base,
                                                           const std::string& postmaster) {
    wizards::GuideAnswers a;
    a.baseDirectory = base;
    a.serverMode = 0;
    wizards::LeaveGuidePageForward(wizards::GuidePage::ServerMode, a);
    a.primaryDomain = "example.com";
    a.incomingMethod = 2;
    a.outgoingMethod = 1;
    a.dnsServer1 = "192.0.2.53";
    a.postmasterAddress = postmaster;
    wizards::AddGuideUserAccount(a, {postmaster.substr(0, postmaster.find('@')), "pm-secret", ""});
    return a;
}

}  // namespace veltrane::test
