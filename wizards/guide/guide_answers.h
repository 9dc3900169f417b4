// The answers Guide's pages collect; the writer and the summaries read them.
#pragma once

#include <string>
#include <vector>

namespace veltrane::wizards {

struct GuideUserAccount {
    std::string emailAccount;
    std::string password;
    std::string netwareAccount;
};

struct GuideAnswers {
    std::string baseDirectory;
    int serverMode = -1;  // 0 mail server, 1 message router
    std::string primaryDomain;
    bool moreThanOneDomain = false;
    std::vector<std::string> additionalDomains;  // in the order of the list
    int outboundRouting = -1;                    // 0 yes, 1 no
    std::string bindAddress;
    bool bindToAllAddresses = false;
    std::string remoteSystem;
    int incomingMethod = -1;  // 0 POP collection, 1 ETRN queue, 2 direct connection
    int outgoingMethod = -1;  // 0 send to the ISP for routing, 1 send directly
    std::string dnsServer1;
    std::string dnsServer2;
    std::string popServer;
    std::string popUserName;
    std::string popPassword;
    std::string etrnHost;
    std::string etrnQueueName;
    // Mail that comes by a direct connection reaches a server listening on
    // every address: the page starts with the protection on, the safe form.
    bool antiRelaySecurity = true;
    bool mxLookupSecurity = false;
    int rejectionAction = -1;  // 0 forward to the Postmaster, 1 return to sender
    int connectionSpeed = -1;  // 0 slow, 1 average, 2 fast
    std::string ispRelayHost;
    // 0 NetWare user integration, 1 specify user accounts, 2 both, 3 blind
    // forwarding; leaving the server mode page sets 3 for a router and 1 for
    // a mail server (NetWare lookup cannot work here).
    int userLookupMethod = 1;
    std::vector<GuideUserAccount> userAccounts;  // in the list's (sorted) order
    std::string postmasterAddress;

    bool IsMailServer() const { return serverMode == 0; }
    bool IsRouter() const { return serverMode == 1; }
    // A mail server, or a router whose outbound routing is not No.
    bool HasOutboundChoice() const {
        return IsMailServer() || (IsRouter() && outboundRouting != 1);
    }
};

// Texts (domains, accounts, passwords) longer than this are refused.
inline constexpr std::size_t kGuideTextLimit = 255;

}  // namespace veltrane::wizards
