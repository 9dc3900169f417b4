// The placeholder IMAP4 and HTTP listeners.
#include "server/engine/net/placeholder_listeners.h"

#include "platform/sys/thread.h"
#include "server/engine/net/client_accept.h"

namespace veltrane::engine {

namespace {

// Runs two listeners from one class, with listener_ selecting the texts, access list and
// connection kind. Start launches a job that enters Run, and Run gives RunListener a callback that
// passes each accepted socket to Serve. Serve checks the firewall, registers the connection, logs
// it and deregisters it without starting a client job.
const ListenerTexts kImapTexts{kImapListener,
                               "IMAP Server",
                               "Starting IMAP4 server",
                               "IMAP",
                               "Veltrane IMAP4 server has shutdown",
                               "Veltrane IMAP server shutdown due to termination request",
                               "Veltrane IMAP server shut down"};
const ListenerTexts kHttpTexts{kHttpListener,
                               "HTTP Server",
                               "Starting HTTP server",
                               "HTTP",
                               nullptr,
                               "Veltrane HTTP server shutdown due to termination request",
                               "Veltrane HTTP server shut down"};

const ClientTexts kImapClientTexts{"IMAP", "", "IMAP Client", "", ""};
const ClientTexts kHttpClientTexts{"HTTP", "", "HTTP Client", "", ""};

// Kept without a line ending because the same text goes to the log; Serve adds the CRLF for the
// client.
constexpr const char* kNotPorted = "* NO Feature not yet ported";

}  // namespace

// Each listener has its own refusal record, so an address refused on IMAP does not hold back the
// HTTP log line for that address.
PlaceholderListener::PlaceholderListener(EngineContext& context, CSystemSocketManager& manager,
                                         ListenerIndex listener)
    : context_(context), manager_(manager), listener_(listener), refusals_(context.clock) {}

bool PlaceholderListener::Start() {
    const ListenerTexts& texts = listener_ == kImapListener ? kImapTexts : kHttpTexts;
    // The job captures this object, which must therefore outlive it.
    return context_.jobs.Start(texts.threadName, [this] { Run(); });
}

void PlaceholderListener::Run() {
    const ListenerTexts& texts = listener_ == kImapListener ? kImapTexts : kHttpTexts;
    RunListener(context_, slot_, texts,
                [this](int socket, const std::string& peer) { Serve(socket, peer); });
}

void PlaceholderListener::Serve(int socket, const std::string& peer) {
    // This choice must agree across texts, access slot and connection kind: IMAP uses slot 0 and
    // HTTP slot 2, while the remote console reads slot 3.
    const bool imap = listener_ == kImapListener;
    const ClientTexts& texts = imap ? kImapClientTexts : kHttpClientTexts;
    std::string id = ConnectionIdText(socket);
    // Their firewalls are applied as the other listeners apply theirs: a
    // refused client is closed before it hears anything.
    if (RefusedByFirewall(refusals_, context_.state.otherServiceAccess[imap ? 0 : 2].get(), socket,
                          peer, texts))
        return;
    ConnectionPtr connection =
        ConnectClient(manager_, imap ? kImapClientKind : kHttpClientKind, socket, peer, texts);
    if (!connection) return;  // refused and closed already
    LogEventFormat(kLogLimited,
                   imap ? "[%s] # Failed to start IMAP client thread"
                        : "[%s] # Failed to start HTTP client thread",
                   id);
    if (imap) {
        SendText(*connection, std::string(kNotPorted) + "\r\n", context_.clock);
        LogEvent(kLogLimited, kNotPorted);
    }
    // Comes after the send, which still needs the connection. Both protocols reach it once
    // registered, so neither leaves an entry behind in its kind's count.
    manager_.DeregisterConnection(connection);
}

}  // namespace veltrane::engine
