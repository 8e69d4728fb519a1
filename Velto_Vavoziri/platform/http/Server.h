#pragma once
// A small HTTP/1.1 server: one event-loop thread per core, llhttp parsing per connection,
// keep-alive and pipelined requests answered in order, a router with path parameters, a
// middleware chain, body limits (413 at once, "100 Continue" within the limit), optional TLS with
// ALPN, a memory budget for bodies in flight (503 beyond it), a time limit for requests that stop
// arriving (408), and a stop that completes within a deadline even while a handler is busy.
//
// The pieces, each in its own file: ServerCore (listener, event loops, stop, dispatch),
// Connection (one client's requests in turn, its timers and its share of the body budget),
// RequestParser (llhttp with the limits) and ResponseWriter (head, inline body, file body).
//
// Threads: configure (router(), use(), enableTls()) and call start()/stop() from one controlling
// thread, never from a handler. Handlers run on the event loops or the worker pool (see Router).

#include "platform/http/BodyBudget.h"
#include "platform/http/Log.h"
#include "platform/http/Router.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vv::http {

struct ServerSettings {
    std::string name = "Velto Vavoziri"; // the "server" header and the log's label
    std::string host;                    // an address literal; empty or wildcard is refused
    uint16_t port = 0;                   // 0 picks a free port (see Server::port)
    size_t maxBodySize = 2 * 1024 * 1024;
    // What all bodies being received (and held by their handlers) may take together; servers
    // given the same budget share it. Null: a budget of 64 MiB for this server alone.
    std::shared_ptr<BodyBudget> bodyBudget;
    // A request whose headers or body stop arriving for this long (a TLS handshake too) is
    // answered 408 and closed. Idle connections between requests are left open. 0: no limit.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
    int backlog = 256;
    bool reuseAddress = true;
    bool tcpNoDelay = false;
    int eventLoops = 0; // 0: one per core
    int workerThreads = 2;
    LogLevel logLevel = logLevelFromEnvironment();
};

struct TlsSettings {
    std::string certificateChainPem; // server certificate first
    std::string privateKeyPem;
    std::vector<std::string> alpn = {"http/1.1"};
};

// A step before the router: calls next to go on, or answers itself.
using Middleware = std::function<void(const Request &, Responder, const Handler &next)>;

class Server {
public:
    explicit Server(ServerSettings settings);
    ~Server(); // stops
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    Router &router();
    void use(Middleware middleware);
    // Throws std::runtime_error with the TLS library's reason (unreadable PEM, key and
    // certificate that do not belong together).
    void enableTls(const TlsSettings &tls);

    // Binds, listens and starts the loops. Throws std::runtime_error when binding fails.
    void start();
    // Stops accepting, closes every connection and ends the loops and workers, waiting for busy
    // handlers at most `deadline`. The port can be bound again when it returns. Idempotent.
    void stop(std::chrono::milliseconds deadline = std::chrono::seconds(3));

    bool isRunning() const;
    uint16_t port() const; // the bound port

    // Serves an already connected stream socket (one end of a socketpair, say) as if it had been
    // accepted, so a harness can drive many exchanges without a TCP connect, and a port left in
    // TIME_WAIT, for each. The server owns the descriptor from then on. Only while running.
    void serve(int connectedSocket);

    class Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace vv::http
