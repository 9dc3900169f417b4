// Guide's page order, panels, checks and add rules.
#include "wizards/guide/guide_flow.h"

#include <algorithm>

#include "common/ini_line.h"
#include "common/server_names.h"
#include "platform/sys/address.h"
#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "wizards/guide/guide_writer.h"

namespace veltrane::wizards {

namespace {

// Decides from the collected answers which guide pages come up, what panel stands above them, and
// whether a page may be left. The table below fixes the sequence; GuidePageShown filters it, and
// NextGuidePage and PreviousGuidePage walk it forwards and backwards from the current page.
// CheckGuidePage first judges a page's own entries, then has the configuration files composed in
// memory to find lines too long for the server. The add functions apply the same text rules to one
// domain or account before it enters the lists. The state lives in the caller's GuideAnswers, so a
// changed answer changes the route at the next call.
constexpr GuidePage kOrder[] = {
    GuidePage::ServerMode,          GuidePage::PrimaryDomain,
    GuidePage::AdditionalDomains,   GuidePage::OutboundRouting,
    GuidePage::IpBinding,           GuidePage::RemoteSystem,
    GuidePage::InternetConnections, GuidePage::Dns,
    GuidePage::PopCollection,       GuidePage::EtrnQueue,
    GuidePage::RelaySecurity,       GuidePage::ConnectionSpeed,
    GuidePage::MessageRejection,    GuidePage::IspRelay,
    GuidePage::UserLookup,          GuidePage::AddUsers,
    GuidePage::Postmaster,          GuidePage::Summary,
};

// Gives -1 for BaseDirectory, which stands before the table and is not in it. Both walks rely on
// that value: going forward, -1 + 1 starts at index 0, the server mode, and going back, -1 - 1 is
// -2, so the loop does not run.
int IndexOf(GuidePage page) {
    for (int i = 0; i < static_cast<int>(std::size(kOrder)); ++i) {
        if (kOrder[i] == page) return i;
    }
    return -1;
}

}  // namespace

// Works from the answers alone and remembers nothing, so going back and changing an answer can add
// or remove later pages. The switch has no default label, which lets a compiler with enum warnings
// point out a new page that has no rule here.
bool GuidePageShown(GuidePage page, const GuideAnswers& a) {
    switch (page) {
        case GuidePage::BaseDirectory:
            return true;
        case GuidePage::ServerMode:
        case GuidePage::PrimaryDomain:
        case GuidePage::InternetConnections:
        case GuidePage::UserLookup:
        case GuidePage::Postmaster:
        case GuidePage::Summary:
            return true;
        case GuidePage::AdditionalDomains:
            return a.moreThanOneDomain;
        case GuidePage::OutboundRouting:
            return a.IsRouter();
        case GuidePage::IpBinding:
            // A router asked to leave outbound mail alone (outboundRouting 1) needs no address to
            // listen on. PortsSection in the writer tests the same pair of conditions before it
            // writes a bind address, so the two have to change together.
            return a.IsRouter() && a.outboundRouting != 1;
        case GuidePage::RemoteSystem:
            return a.IsRouter();
        case GuidePage::Dns:
            // Outgoing method 1 is direct delivery, which has to look up mail exchangers itself.
            // With method 0 the ISP's relay does that, and the IspRelay page comes up in place of
            // this one.
            return a.HasOutboundChoice() && a.outgoingMethod == 1;
        case GuidePage::PopCollection:
            return a.incomingMethod == 0;
        case GuidePage::EtrnQueue:
            return a.incomingMethod == 1;
        case GuidePage::RelaySecurity:
            // Direct connections (incoming method 2) get their own page, where MX lookups may call
            // for DNS servers. The same two server fields are checked there as on the Dns page, so
            // they can be filled in even when outbound mail goes through a relay.
            return a.incomingMethod == 2;
        case GuidePage::ConnectionSpeed:
            // The speed sets the POP collector's second pass, so this page goes with
            // PopCollection: incoming method 0 brings up both.
            return a.incomingMethod == 0;
        case GuidePage::MessageRejection:
            return a.incomingMethod == 1 || a.incomingMethod == 2;
        case GuidePage::IspRelay:
            return a.HasOutboundChoice() && a.outgoingMethod == 0;
        case GuidePage::AddUsers:
            // Methods 1 and 2 are the ones for which the writer puts the account list into the
            // users file (AccountsListed). Under method 3, blind forwarding, a list entered here
            // would not be written.
            return a.userLookupMethod == 1 || a.userLookupMethod == 2;
    }
    // Reached with a value that is none of the enumerators; such a page counts as not part of the
    // run.
    return false;
}

// Searches upward from the place after the current page and takes the first one the answers allow.
// With incoming method 2 and outgoing method 0, InternetConnections (index 6) passes over Dns,
// PopCollection and EtrnQueue and leads to RelaySecurity at index 10.
GuidePage NextGuidePage(GuidePage page, const GuideAnswers& a) {
    if (page == GuidePage::BaseDirectory) return GuidePage::ServerMode;
    for (int i = IndexOf(page) + 1; i < static_cast<int>(std::size(kOrder)); ++i) {
        if (GuidePageShown(kOrder[i], a)) return kOrder[i];
    }
    // Summary is the last entry, so nothing follows it and the loop ends without a hit. Returning
    // Summary again keeps the caller on the final page.
    return GuidePage::Summary;
}

// Mirrors NextGuidePage under the same filter. The way back is worked out from the present
// answers, not from a history of visited pages, so it can differ from the way the user came if an
// answer has changed since.
GuidePage PreviousGuidePage(GuidePage page, const GuideAnswers& a) {
    for (int i = IndexOf(page) - 1; i >= 0; --i) {
        if (GuidePageShown(kOrder[i], a)) return kOrder[i];
    }
    // From ServerMode the search starts at -1 and finds nothing, which leads to the one page
    // before the table. BaseDirectory itself ends here too and stays where it is.
    return GuidePage::BaseDirectory;
}

// The first string is the title and the rest are display lines, with an empty string standing for
// a blank line. Two panels depend on the answers: InternetConnections and Postmaster.
std::vector<std::string> GuidePanel(GuidePage page, const GuideAnswers& a) {
    switch (page) {
        case GuidePage::BaseDirectory:
            return {"Configuration Path",
                    "Enter the path to the directory where Veltrane will be run from.  This should",
                    "be a drive letter that is mapped to the server that Veltrane will be running",
                    "on.  Typically this will be F:\\VELTRANE (assuming F: is mapped to SYS:)"};
        case GuidePage::ServerMode:
            return {
                "Primary Server Function",
                "What is the primary purpose of your Veltrane server?  If you will be collecting",
                "mail for another messaging system such as GroupWise, select router.  If this",
                "system will be hosting your e-mail, select server."};
        case GuidePage::PrimaryDomain:
            return {"Primary Domain",
                    "What is the domain for your e-mail system.  This is the part of your e-mail",
                    "address after the '@'."};
        case GuidePage::AdditionalDomains:
            return {"Additional Domains",
                    "Add each additional domain your system will be handling to the list."};
        case GuidePage::OutboundRouting:
            return {"Outbound Mail Routing",
                    "Do you want Veltrane to do the outbound mail routing for your mail system?",
                    "",
                    "This option requires additional knowledge of how to setup multiple IP",
                    "addresses on your server.  Details of how to do this can be found in the",
                    "Veltrane documentation.  If this is beyond your technical capabilities",
                    "it is recommended that you leave your mail system to send its own outbound",
                    "mail, and possibly revisit this option later."};
        case GuidePage::IpBinding:
            return {
                "IP Bind Address",
                "For outbound mail, Veltrane must accept mail from your mail system.  If you",
                "are running Veltrane on a different server, then you may elect to listen on all",
                "IP addresses.  If, however, you are running Veltrane on the same server then",
                "you will need to provide an IP address for Veltrane to listen on."};
        case GuidePage::RemoteSystem:
            return {"Remote System Address",
                    "You now need to provide the IP address or DNS name of your mail system that",
                    "will be receiving messages from Veltrane.  This is the address that your",
                    "mail system accepts SMTP data on.  If Veltrane is on the same server as",
                    "your mail server, then this is usually the main TCP/IP address of the",
                    "server, which can be identified by typing 'config' at the system console."};
        case GuidePage::InternetConnections: {
            std::vector<std::string> panel{
                a.HasOutboundChoice() ? "Mail Collection / Sending" : "Mail Collection",
                "If you have 'on-demand' internet access, then you will most likely be using",
                "POP collection for inbound mail.  If you are unsure, you should contact your",
                "ISP or IT professional for information regarding this."};
            // The advice on outbound mail belongs with the outbound choice and is added under the
            // same test that picks the longer title. Its leading empty string separates it from
            // the paragraph on inbound mail.
            if (a.HasOutboundChoice()) {
                panel.insert(
                    panel.end(),
                    {"", "For outbound mail on slow links (modem/ISDN), it is recommended that you",
                     "use your ISP as a router to increase delivery reliability.  For higher speed",
                     "links direct connection is the preferred method, as it provides local",
                     "reporting and notification of message delivery problems and failures."});
            }
            return panel;
        }
        case GuidePage::Dns:
            return {"DNS Resolver",
                    "For direct outbound mail delivery, a DNS resolver must be used to find",
                    "the mail server that hosts a domains e-mail.  At least one DNS server",
                    "must be identified."};
        case GuidePage::PopCollection:
            return {"POP Mail Collection",
                    "Enter the details provided by your ISP for collecting your internet mail.",
                    "If you do not have this information, you should contact your ISP.  Additional",
                    "POP collectors, if required, can be configured later in the administration",
                    "program.  For now, just enter the details of your primary mailbox."};
        case GuidePage::EtrnQueue:
            return {
                "ETRN Mail Queue Trigger",
                "Enter the details provided by your ISP for triggering your ETRN queue.",
                "If you do not have this information, you should contact your ISP.  Additional",
                "ETRN queue triggers, if required, can be configured later in the administration",
                "program.  For now, just enter the details of your primary queue."};
        case GuidePage::RelaySecurity:
            return {"Direct Connect Relay Security",
                    "Direct connections to the internet require anti-relay security to prevent",
                    "malicous e-mailers from using you as a spam relay.  Unless you have good",
                    "reason to turn this off, it is highly recommended.  Additionally, MX lookups",
                    "prevent remote mail systems from sending messages from invalid domains,",
                    "which is a common method used by spam servers.  For MX lookups at least",
                    "one DNS server is required to lookup recipient domains."};
        case GuidePage::ConnectionSpeed:
            return {"Internet Connection Speed",
                    "For POP collection, Veltrane can ensure the best possible download",
                    "reliability for slower internet  links by retrieving small messages",
                    "first, followed by the larger, more error prone messages.",
                    "The configuration guide will select an appropriate cut off size for",
                    "the first pass download based on the speed of your internet connection."};
        case GuidePage::MessageRejection:
            return {"Mail Rejection",
                    "How do you want Veltrane to handle mail from the internet that is",
                    "addressed to an invalid e-mail user.  Veltrane can either return the",
                    "mail to the sender notifying them that the user does not exist on",
                    "your system, or forward the message to the local Postmaster, thus",
                    "preventing any mail delivery loss."};
        case GuidePage::IspRelay:
            return {"Outbound Mail Relay",
                    "The oubound relay host is usually the SMTP server at your ISP.  If you",
                    "don't know what the address of the relay server is, contact your ISP."};
        case GuidePage::UserLookup:
            return {"User Account Integration Method",
                    "Depending on the structure of your network and the task that Veltrane",
                    "will be applied to will determine this option.",
                    "",
                    "If Veltrane will be used as the primary mail server, and your network",
                    "login names are the same as your e-mail addresses, the user integration",
                    "is recommended.",
                    "",
                    "If Veltrane will be routing mail for another mail server, then blind",
                    "forwarding is the preferred method."};
        case GuidePage::AddUsers:
            return {"User Accounts",
                    "Add user accounts for each user you want Veltrane to provide mail",
                    "services for.",
                    "",
                    "If you want to use NetWare broadcast notification to inform users that",
                    "mail has arrived, enter each users Novell NetWare login name in the",
                    "NetWare account box."};
        case GuidePage::Postmaster: {
            std::vector<std::string> panel{
                "Postmaster Account",
                "This special e-mail address must be defined to receive system generated",
                "messages, and messages that cannot be delivered or returned to sender.", ""};
            // The wording follows the rule CheckPageEntries applies to this page, where an address
            // in an additional domain is accepted as well as one in the primary domain.
            if (a.moreThanOneDomain) {
                panel.push_back(
                    "The Postmaster e-mail address must be defined in either your primary");
                panel.push_back("domain or one of your additional domains.");
            } else {
                panel.push_back(
                    "The Postmaster e-mail address must be defined in your primary domain.");
            }
            return panel;
        }
        case GuidePage::Summary:
            return {"Configuration Summary",
                    "Well done!  You have completed the requirements for creating a working",
                    "Veltrane system.",
                    "",
                    "Take a moment to review the summary shown.  If you need to change any",
                    "options, press the previous button.",
                    "",
                    "Once you are happy that the configuration is what you want, press the",
                    "create button to build the Veltrane configuration files."};
    }
    // A value outside the enumerators gets an empty panel, without even a title, so a caller that
    // reads the first string has to pass a real page.
    return {};
}

namespace {

// Yields the rest of a sentence, not a whole one: the callers put \"... make \" or \"... makes \"
// in front of it. The limit is named as \"shorter than\" because a line of exactly
// kConfigLineLimit bytes is already too long.
std::string LongLineText(const GuideLongLine& line) {
    return "a line of " + std::to_string(line.length) + " bytes (" + line.key + " in " + line.file +
           "), and the server reads lines shorter than " +
           std::to_string(common::kConfigLineLimit) + " bytes.";
}

// The resolver queries a DNS server by its address; a name or a mistyped
// address would leave it without any.
bool CheckDnsServers(const GuideAnswers& a, WizardPrompter& prompter) {
    // Looks at both fields and stops at the first bad one, so the user sees one message at a time.
    // An empty field counts as no problem here; the callers have already made sure that at least
    // one of the two is filled in.
    for (const std::string* server : {&a.dnsServer1, &a.dnsServer2}) {
        if (std::string problem = GuideDnsServerProblem(*server); !problem.empty()) {
            prompter.ShowMessage(problem, "Invalid Address", BoxIcon::Exclamation);
            return false;
        }
    }
    return true;
}

// Holds the rules that belong to a single page. It reads the answers without changing them, and a
// false result comes after a message box or a question, so the caller need not explain the refusal
// again.
bool CheckPageEntries(GuidePage page, const GuideAnswers& a, WizardPrompter& prompter) {
    // Returns false in every case, so that \"return refuse(...)\" both shows the reason and keeps
    // the user on the page.
    auto refuse = [&prompter](const std::string& text, const char* caption) {
        prompter.ShowMessage(text, caption, BoxIcon::Exclamation);
        return false;
    };
    switch (page) {
        case GuidePage::ServerMode:
            // Anything other than the two modes means that no choice has been made yet. The later
            // pages depend on the mode, so it has to be settled first.
            if (a.serverMode != 0 && a.serverMode != 1) {
                return refuse("You must select a server mode", "Invalid Option");
            }
            return true;
        case GuidePage::PrimaryDomain:
            if (a.primaryDomain.empty())
                return refuse("You must enter a primary domain", "Invalid Domain");
            // The same domain goes into the main file and the domain list,
            // where a comma would split it: it is checked as every domain is.
            if (std::string problem = GuideDomainProblem(a.primaryDomain); !problem.empty())
                return refuse(problem, "Invalid Domain");
            // An @ sign brings a question instead of a refusal, and the answer becomes the result
            // of the check. It comes after GuideDomainProblem, so a text that the files cannot
            // carry is turned down without offering to go on.
            if (a.primaryDomain.find('@') != std::string::npos) {
                return prompter.AskYesNo(
                    "You should enter a valid domain name, not an e-mail address.  Are you sure "
                    "you "
                    "want to continue with the selected domain?",
                    "Invalid Domain", BoxIcon::Question, true);
            }
            return true;
        case GuidePage::IpBinding:
            // The address field matters just when listening on all addresses is switched off. An
            // empty one would then leave PortsSection writing a manual binding without an address.
            if (!a.bindToAllAddresses && a.bindAddress.empty()) {
                return refuse(
                    "You must either enter the IP address for Veltrane to bind to, or select all "
                    "IP addresses",
                    "Invalid Option");
            }
            return true;
        case GuidePage::RemoteSystem: {
            if (a.remoteSystem.empty()) {
                return refuse(
                    "You must provide the IP address or DNS name of the server that Veltrane to "
                    "route mail to",
                    "Invalid Address");
            }
            // Listening on all addresses leaves no single address to compare with, so the bound
            // one is taken as empty. An empty remote system was refused above, which means the two
            // cannot match in that case and the loop test has no effect.
            const std::string bound = a.bindToAllAddresses ? std::string() : a.bindAddress;
            if (a.remoteSystem == bound) {
                return refuse(
                    "The IP address that Veltrane sends messages to should be different than the "
                    "address that it is bound to.  The result of this configuration would be an "
                    "infinite message loop.  (For advanced users who want to use different ports, "
                    "you must configure this separately in the Veltrane admin tool)",
                    "Message Loop Problem");
            }
            return true;
        }
        case GuidePage::InternetConnections:
            // A negative method stands for no selection. It has to be caught here because the
            // filter in GuidePageShown compares with 0, 1 and 2 and would drop the pages for
            // collecting mail without a word.
            if (a.incomingMethod < 0)
                return refuse("You must select an incoming mail method", "Invalid Option");
            // The outbound method is demanded just where the page offers it. Without this
            // condition an installation with no outbound choice could not get past the page.
            if (a.HasOutboundChoice() && a.outgoingMethod < 0) {
                return refuse("You must select an outbound mail method", "Invalid Option");
            }
            return true;
        case GuidePage::Dns:
            // One server is enough, in either field. The test for presence has to come before
            // CheckDnsServers, which accepts empty fields and would let two of them through.
            if (a.dnsServer1.empty() && a.dnsServer2.empty()) {
                return refuse("Direct connections require at least one DNS server",
                              "Insufficient Information");
            }
            return CheckDnsServers(a, prompter);
        case GuidePage::RelaySecurity:
            // Without MX lookups this page needs no name servers, so it may be left whatever the
            // two fields hold.
            if (!a.mxLookupSecurity) return true;
            if (a.dnsServer1.empty() && a.dnsServer2.empty()) {
                return refuse("MX security requires at least one DNS server",
                              "Insufficient Information");
            }
            return CheckDnsServers(a, prompter);
        case GuidePage::IspRelay:
            if (a.ispRelayHost.empty()) {
                return refuse(
                    "You must provide the address of the relay host for sending outbound mail",
                    "Invalid Entry");
            }
            return true;
        case GuidePage::Postmaster: {
            std::size_t at = a.postmasterAddress.find('@');
            if (at == std::string::npos) {
                return refuse("The Postmaster address must be specified as a full e-mail address",
                              "Invalid Address");
            }
            std::string domain = a.postmasterAddress.substr(at + 1);
            bool known = domain == a.primaryDomain;
            for (const std::string& other : a.additionalDomains) {
                known = known || sys::EqualsNoCase(domain, other);
            }
            if (!known)
                return refuse("The Postmaster address must be from a specified domain",
                              "Invalid Address");
            // Undeliverable mail lands in the postmaster's mailbox, and an
            // account without a password can never open it.
            const std::string name = a.postmasterAddress.substr(0, at);
            bool listed = false;
            for (const GuideUserAccount& account : a.userAccounts) {
                listed = listed || sys::EqualsNoCase(account.emailAccount, name);
            }
            // A router holds no mailbox for the postmaster and passes the mail on to the remote
            // system, so the account is required just of a mail server.
            if (a.IsMailServer() && !listed) {
                return refuse("The Postmaster address \"" +
                                  common::ShownStart(a.postmasterAddress) +
                                  "\" names no account of this server.  Press Previous and add "
                                  "the account \"" +
                                  common::ShownStart(name) +
                                  "\" with a password, or give the address of an account "
                                  "listed there.",
                              "Invalid Address");
            }
            return true;
        }
        default:
            // Pages without a rule of their own, such as PopCollection, pass here. Their texts
            // still meet the line length test in CheckGuidePage.
            return true;
    }
}

}  // namespace

// Two stages, with the page's own rules first, so that an empty or malformed entry gets its
// specific message before the general one about line length. The second stage builds and converts
// the whole set of files from the present answers, which also covers entries made on earlier
// pages.
bool CheckGuidePage(GuidePage page, const GuideAnswers& a, WizardPrompter& prompter) {
    if (!CheckPageEntries(page, a, prompter)) return false;
    // What the page took must still fit the lines the server reads.
    if (std::optional<GuideLongLine> line = FindGuideLongLine(a)) {
        prompter.ShowMessage(
            "The entries on this page make " + LongLineText(*line) + "  Please shorten them.",
            "Invalid Entry", BoxIcon::Exclamation);
        return false;
    }
    return true;
}

// Acts on the server mode page alone and gives 3 to a router and 1 otherwise. Passing that page
// again sets the method anew, so a different method set in the meantime is replaced.
void LeaveGuidePageForward(GuidePage page, GuideAnswers& answers) {
    // NetWare user lookup cannot work on this system: a mail server's
    // accounts are its own, listed on the next pages.
    if (page == GuidePage::ServerMode) answers.userLookupMethod = answers.IsRouter() ? 3 : 1;
}

namespace {

// Why a text cannot go into the configuration files, or empty when it can.
// `what` names the text ("The domain", "The password of account x").
// `owner` follows the text ("of account \"anna\"").
std::string TextProblem(const std::string& what, const std::string& owner, const std::string& text,
                        bool commaAllowed, bool showText) {
    // The quoted text brings its own leading blank, so the message parts join cleanly whether or
    // not it is present. Passwords are checked with showText false and so do not appear in a
    // message box.
    std::string shown = showText ? " \"" + text + "\"" : std::string();
    // Length comes first, so that the later messages can quote the text whole. A text of exactly
    // kGuideTextLimit bytes passes; a longer one is quoted by its first 40 bytes.
    if (text.size() > kGuideTextLimit) {
        if (showText) shown = " \"" + text.substr(0, 40) + "...\"";
        return what + shown + owner + " is longer than " + std::to_string(kGuideTextLimit) +
               " characters and cannot be stored.";
    }
    // Works on bytes, so a letter outside ASCII fails on its first byte: in UTF-8 an e with an
    // acute accent starts with 0xC3, above 0x7E. The blank (0x20) and the tilde (0x7E) are the
    // outermost values accepted. The message leaves the text out, since it may hold bytes that do
    // not display.
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return what + owner +
                   " holds a character the configuration files cannot store (a tab, a line "
                   "break or a character outside printable ASCII).";
        }
    }
    // Comes last, when the text is known to be short and printable and can be quoted. Callers
    // allow a comma just for passwords, which are stored encoded.
    if (!commaAllowed && text.find(',') != std::string::npos) {
        return what + shown + owner +
               " holds a comma, which the configuration files use to separate fields.";
    }
    return {};
}

// Callers that gave no string pass null and learn of the refusal from the false result alone.
bool Refuse(std::string* refusal, std::string message) {
    if (refusal) *refusal = std::move(message);
    return false;
}

}  // namespace

// The tests run from general to particular, and the first problem found is the one reported. The
// same function serves the domain page, the add dialog and the writer, so a domain accepted in one
// place is not turned down in another.
std::string GuideDomainProblem(const std::string& domain) {
    std::string problem = TextProblem("The domain", "", domain, false, true);
    if (problem.empty() && domain.find(' ') != std::string::npos)
        problem = "The domain \"" + domain + "\" holds a blank, which no domain name holds.";
    // A path or an empty label is no domain name: no address ever reaches
    // it, and a folder named after it would lie elsewhere.
    if (std::string why = common::DomainNameProblem(domain); problem.empty() && !why.empty())
        problem = "The domain \"" + domain + "\" " + why + ".";
    return problem;
}

// An empty entry is no problem, because either of the two fields may stay blank. Whether at least
// one is filled in is for the page to decide.
std::string GuideDnsServerProblem(const std::string& server) {
    if (server.empty() || sys::ParseIpAddress(server)) return {};
    return "The DNS server \"" + common::ShownStart(server) +
           "\" is not an IP address.  Give each DNS server by its IPv4 address: four numbers "
           "from 0 to 255 separated by dots, such as 192.0.2.53.";
}

// Checks the name before the other texts because the messages about those quote it as their owner.
// By then the name is known to be short, printable and free of commas.
std::string GuideAccountProblem(const GuideUserAccount& account) {
    std::string problem = TextProblem("The e-mail account", "", account.emailAccount, false, true);
    if (!problem.empty()) return problem;
    // The name is also the account's mailbox folder: the console's rule.
    if (std::string why =
            common::ServerNameProblem(account.emailAccount, common::ServerName::kAccount);
        !why.empty())
        return "The e-mail account \"" + account.emailAccount + "\" " + why + ".";
    // The account's other texts are named by the account they belong to.
    std::string owner = " of account \"" + account.emailAccount + "\"";
    // The two flags let a comma through and keep the password itself out of the message. An empty
    // password passes.
    problem = TextProblem("The password", owner, account.password, true, false);
    if (!problem.empty()) return problem;
    return TextProblem("The NetWare account", owner, account.netwareAccount, false, true);
}

// There are three outcomes: true when added, false with an empty refusal when the entry is
// skipped, and false with a text when it is refused. A dialog has to look at the text to tell the
// last two apart.
bool AddAdditionalDomain(GuideAnswers& answers, const std::string& domain, std::string* refusal) {
    // Cleared before the first return, so that a message from an earlier call is not shown for an
    // entry that is merely skipped.
    if (refusal) refusal->clear();
    // A domain is the same in any letter case.
    if (domain.empty() || sys::EqualsNoCase(domain, answers.primaryDomain)) return false;
    if (std::string problem = GuideDomainProblem(domain); !problem.empty())
        return Refuse(refusal, problem);
    // Follows the text check, so a domain that cannot be stored is reported and not passed over as
    // a duplicate. \"Example.org\" after \"example.org\" is skipped silently.
    for (const std::string& other : answers.additionalDomains) {
        if (sys::EqualsNoCase(other, domain)) return false;
    }
    answers.additionalDomains.push_back(domain);
    return true;
}

// Reports its outcome in the same way as AddAdditionalDomain. On success a copy of the account is
// placed in the list at its sorted position, so positions held from before the call may no longer
// fit.
bool AddGuideUserAccount(GuideAnswers& answers, const GuideUserAccount& account,
                         std::string* refusal) {
    if (refusal) refusal->clear();
    if (account.emailAccount.empty()) return false;
    if (std::string problem = GuideAccountProblem(account); !problem.empty())
        return Refuse(refusal, problem);
    // Names that differ just in case count as one account. The existing entry stays as it is; its
    // password is not replaced by the new one.
    for (const GuideUserAccount& other : answers.userAccounts) {
        if (sys::EqualsNoCase(other.emailAccount, account.emailAccount)) return false;
    }
    // The account's own line, whatever the other answers make.
    GuideAnswers alone;
    // Method 1 makes the writer list accounts at all; with a method that lists none, the test file
    // would be empty and any account would pass.
    alone.userLookupMethod = 1;
    alone.userAccounts = {account};
    // Measures the lines as they will be written, with the password in its encoded form, which a
    // look at the typed texts alone could not do. The account is number 1 here; the whole list
    // with its real numbers is measured by CheckGuidePage.
    if (std::optional<GuideLongLine> line = FindGuideLongLine(alone)) {
        return Refuse(refusal, "The e-mail account \"" + common::ShownStart(account.emailAccount) +
                                   "\" makes " + LongLineText(*line));
    }
    // The search needs a list already in this order, and inserting at the place found keeps it so.
    // With \"anna\" and \"Carl\" in the list, \"bert\" goes between them. Filling the list by any
    // other route has to keep the same order without regard to case.
    auto at = std::upper_bound(answers.userAccounts.begin(), answers.userAccounts.end(), account,
                               [](const GuideUserAccount& x, const GuideUserAccount& y) {
                                   return sys::CompareNoCase(x.emailAccount, y.emailAccount) < 0;
                               });
    answers.userAccounts.insert(at, account);
    return true;
}

}  // namespace veltrane::wizards
