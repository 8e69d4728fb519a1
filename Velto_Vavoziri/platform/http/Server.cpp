/*
 * Implements Server as a thin front over a shared Core that owns the listener, the event loops and
 * their threads, and the worker pool. start() checks the host, binds the acceptor on the first
 * loop and runs one thread per loop; accepted sockets are spread over the loops and registered in
 * each loop's connection list before they start. Each request goes through dispatch(), then each
 * middleware in turn, then route() and invoke(), on its loop or the worker pool, with HttpError
 * answered by its status and any other exception by 500. stop() shares one deadline between the
 * loops and the workers.
 */
#include "platform/http/Server.h"

#include "platform/dispatch/ThreadName.h"
#include "platform/http/Connection.h"
#include "platform/http/HttpError.h"
#include "platform/http/ServerCore.h"

#include <openssl/ssl.h>
#include <optional>
#include <unistd.h>

namespace vv::http {

using asio::ip::tcp;

namespace {

// Used only when the settings carry no budget; each server that falls back to it gets a budget of
// its own rather than a shared one.
constexpr size_t kDefaultBodyBudget = 64 * 1024 * 1024;

} // namespace

// settings is declared before log and bodyBudget, so their initializers read the moved-in settings
// and not the moved-from parameter.
Server::Core::Core(ServerSettings s)
    : settings(std::move(s)), log(settings.name, settings.logLevel),
      bodyBudget(settings.bodyBudget ? settings.bodyBudget
                                     : std::make_shared<BodyBudget>(kDefaultBodyBudget)) {}

void Server::Core::start() {
    // stopped stays true after stop(), so a core runs at most once; a fresh Server is needed to
    // listen again.
    if (running || stopped)
        throw std::runtime_error("the server was already started");
    if (settings.host.empty())
        throw std::runtime_error("no address to bind: the server never listens on every address");
    asio::error_code ec;
    auto address = asio::ip::make_address(settings.host, ec);
    if (ec)
        throw std::runtime_error("not an address: \"" + settings.host + "\"");
    if (address.is_unspecified())
        throw std::runtime_error("refusing to listen on every address (" + settings.host + ")");

    // hardware_concurrency() may return 0, so the max keeps at least one loop; eventLoops of 0 on
    // an 8-core machine gives 8 loops.
    int count = settings.eventLoops > 0 ? settings.eventLoops
                                        : int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 0; i < count; ++i)
        loops.push_back(std::make_unique<EventLoop>());

    tcp::endpoint endpoint(address, settings.port);
    acceptor = std::make_unique<tcp::acceptor>(loops[0]->context);
    // On failure this drops the acceptor and the loops before throwing. No thread exists yet and
    // running is still false, so start() can be called again.
    auto check = [&](const char *what) {
        if (ec) {
            std::string text = std::string(what) + " " + settings.host + ":" +
                               std::to_string(settings.port) + " failed: " + ec.message();
            acceptor.reset();
            loops.clear();
            throw std::runtime_error(text);
        }
    };
    acceptor->open(endpoint.protocol(), ec);
    check("open");
    if (settings.reuseAddress)
        acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    acceptor->bind(endpoint, ec);
    check("bind");
    acceptor->listen(settings.backlog, ec);
    check("listen");
    // Reads the port actually bound, which differs from settings.port when that was 0.
    boundPort = acceptor->local_endpoint(ec).port();
    // The retry timer lives on the first loop, like the acceptor, so the retry handler and
    // accept() run on the same thread.
    acceptRetry = std::make_unique<asio::steady_timer>(loops[0]->context);

    // Thread names tell the servers of a process apart by their scheme.
    const std::string scheme = tls ? "https" : "http";
    workers = std::make_unique<WorkerPool>(settings.workerThreads, scheme + "-worker-");
    stopping->store(false);
    running = true;
    // Queues the first accept before any loop thread exists; its handler runs once the first loop
    // starts running.
    accept();
    // Set before the threads start, so stop()'s wait counts every thread even if one ends at once.
    loopsRunning = count;
    for (size_t i = 0; i < loops.size(); ++i) {
        threads.emplace_back([self = shared_from_this(), loop = loops[i].get(),
                              name = scheme + "-loop-" + std::to_string(i)] {
            nameThisThread(name);
            // The work guard keeps run() from returning while nothing is pending, so the loop
            // lasts until context.stop().
            auto guard = asio::make_work_guard(loop->context);
            // A handler that throws unwinds out of run(); the loop logs it and enters run() again,
            // so one bad handler does not end the thread.
            for (;;) {
                try {
                    loop->context.run();
                    break;
                } catch (const std::exception &e) {
                    self->log(LogLevel::Error, std::string("event loop: ") + e.what());
                }
            }
            // Decremented under exitMutex, so stop()'s wait_until cannot miss the last thread's
            // notify.
            std::lock_guard lock(self->exitMutex);
            --self->loopsRunning;
            self->exitSignal.notify_all();
        });
    }
    log(LogLevel::Notice,
        "Server started on " + scheme + "://" + settings.host + ":" + std::to_string(boundPort));
}

void Server::Core::accept() {
    // Round robin: with 4 loops, the fifth accepted socket goes to loop 0 again. Only the first
    // loop's thread changes nextLoop.
    EventLoop &target = *loops[nextLoop++ % loops.size()];
    // Handlers held by the loops capture `this`, never a shared_ptr to the core, so a stopped
    // server's pending handlers do not keep it alive.
    acceptor->async_accept(
        target.context, [this, &target](asio::error_code ec, tcp::socket socket) {
            // After stop() clears running or closes the acceptor, the handler ends without arming
            // another accept.
            if (!running || !acceptor->is_open())
                return;
            if (!ec) {
                startConnection(target, std::move(socket));
                accept();
                return;
            }
            // Out of descriptors or memory: wait a moment instead of spinning on the error, and
            // say so once per burst, not at every retry.
            if (auto unsaid = acceptFailures.note())
                log(LogLevel::Warning,
                    "accept failed: " + ec.message() +
                        (*unsaid ? " (and " + std::to_string(*unsaid) + " times more before)"
                                 : std::string()));
            // Waits 50 ms before accepting again instead of retrying at once.
            acceptRetry->expires_after(std::chrono::milliseconds(50));
            acceptRetry->async_wait([this](asio::error_code waitError) {
                // Cancelling the timer in stop() delivers an error here, which ends the retries
                // just as a false running does.
                if (!waitError && running)
                    accept();
            });
        });
}

// The descriptor is the server's from the start, so every failure path closes it before throwing.
void Server::Core::serve(int connectedSocket) {
    if (!running) {
        ::close(connectedSocket);
        throw std::runtime_error("the server is not running");
    }
    // The last loop: accept() alone moves nextLoop, on the first loop's thread.
    EventLoop &target = *loops.back();
    tcp::socket socket(target.context);
    asio::error_code ec;
    socket.assign(tcp::v4(), connectedSocket, ec);
    if (ec) {
        ::close(connectedSocket);
        throw std::runtime_error("cannot serve the socket: " + ec.message());
    }
    startConnection(target, std::move(socket));
}

// Registers the connection in its loop's list before its start is posted, so stop() can find and
// force-close it even if start() has not run yet.
void Server::Core::startConnection(EventLoop &loop, tcp::socket socket) {
    if (settings.tcpNoDelay) {
        asio::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
    }
    std::shared_ptr<Connection> conn = makeConnection(*this, loop, std::move(socket), tls.get());
    {
        std::lock_guard lock(loop.mutex);
        // The list holds weak pointers, so the list alone does not keep a connection alive; stop()
        // locks each entry to reach it.
        loop.connections.push_front(conn);
        conn->entry = loop.connections.begin();
        conn->registered = true;
    }
    // Posted so start() runs on the loop's own thread, even when serve() calls this from the
    // controlling thread.
    asio::post(loop.context, [conn] { conn->start(); });
}

void Server::Core::stop(std::chrono::milliseconds deadline) {
    if (!running)
        return;
    // Cleared first, so accept handlers and retries that run after this see it and stop re-arming.
    running = false;
    stopped = true;
    stopping->store(true);
    // One deadline for everything: with 3 s given and the loops taking 1 s to end, the workers get
    // the remaining 2 s.
    auto until = std::chrono::steady_clock::now() + deadline;
    // context.stop() makes run() return once the current handler returns; a blocked handler keeps
    // its thread running.
    for (auto &loop : loops)
        loop->context.stop();
    bool loopsEnded;
    {
        std::unique_lock lock(exitMutex);
        loopsEnded = exitSignal.wait_until(lock, until, [&] { return loopsRunning == 0; });
    }
    // Joins only when every loop has ended; joining a loop stuck in a handler would block past the
    // deadline.
    for (auto &t : threads) {
        if (loopsEnded)
            t.join();
        else
            t.detach(); // it holds the core; it ends when its handler returns
    }
    threads.clear();
    if (!loopsEnded)
        log(LogLevel::Warning, "a handler on an event loop did not return before the deadline");
    asio::error_code ec;
    acceptor->close(ec);
    // A loop that is still running keeps its timer and connections: only it may touch them.
    if (loopsEnded) {
        acceptRetry->cancel();
        for (auto &loop : loops) {
            // Strong pointers are collected under the mutex and forceClose() runs after it is
            // released; entries whose connection is already gone are skipped.
            std::vector<std::shared_ptr<Connection>> open;
            {
                std::lock_guard lock(loop->mutex);
                for (auto &weak : loop->connections)
                    if (auto conn = weak.lock())
                        open.push_back(std::move(conn));
            }
            for (auto &conn : open)
                conn->forceClose();
        }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // A deadline already passed becomes 0 rather than a negative wait; a false return means a
    // worker task was still running.
    if (!workers->stop(std::max(left, std::chrono::milliseconds(0))))
        log(LogLevel::Warning, "a handler was still busy when the server stopped");
    log(LogLevel::Notice, "Server stopped");
}

// Called from every loop, so the burst counter is kept under refusalsMutex.
void Server::Core::noteBudgetRefusal() {
    std::optional<size_t> unsaid;
    {
        std::lock_guard lock(refusalsMutex);
        unsaid = budgetRefusals.note();
    }
    if (unsaid)
        log(LogLevel::Warning,
            "request bodies in flight reached the budget of " +
                std::to_string(bodyBudget->limit()) + " bytes: refused with 503" +
                (*unsaid ? " (and " + std::to_string(*unsaid) + " more before)" : std::string()));
}

void Server::Core::dispatch(const std::shared_ptr<Request> &request, Responder responder) {
    if (middleware.empty())
        route(request, std::move(responder));
    else
        runChain(0, request, std::move(responder));
}

void Server::Core::runChain(size_t index, const std::shared_ptr<Request> &request,
                            Responder responder) {
    if (index == middleware.size()) {
        route(request, std::move(responder));
        return;
    }
    // Each next moves one step along: with two middleware, index goes 0, 1, then 2 equals the size
    // and the route runs. next ignores the Request it is given and carries the shared one on.
    Handler next = [this, index, request](const Request &, Responder r) {
        runChain(index + 1, request, std::move(r));
    };
    // The responder is moved into the middleware, so this copy is what answers if the middleware
    // throws.
    Responder keep = responder;
    try {
        middleware[index](*request, std::move(responder), next);
    } catch (const HttpError &e) {
        keep.send(Response(e.status()));
    } catch (const std::exception &e) {
        log(LogLevel::Error, std::string("middleware failed: ") + e.what());
        keep.send(Response::text(500, "Internal Server Error"));
    }
}

void Server::Core::route(const std::shared_ptr<Request> &request, Responder responder) {
    // match() writes the path parameters into the request itself, where the handler reads them.
    const Route *found = router.match(request->method, rawPathOf(request->target), request->params);
    if (!found)
        found = router.notFound();
    if (!found) {
        responder.send(Response::text(404, "Not Found"));
        return;
    }
    if (found->runs == Runs::OnWorker) {
        // The task captures the request's shared_ptr so the request outlives this call; found
        // points into the router, which no longer changes once the server has started.
        workers->post([this, found, request, responder = std::move(responder)] {
            invoke(*found, *request, responder);
        });
    } else {
        invoke(*found, *request, responder);
    }
}

// Handles errors the same way the middleware does: HttpError gives its status with no body, any
// other exception gives a logged 500.
void Server::Core::invoke(const Route &route, const Request &request, const Responder &responder) {
    try {
        route.handler(request, responder);
    } catch (const HttpError &e) {
        responder.send(Response(e.status()));
    } catch (const std::exception &e) {
        log(LogLevel::Error, std::string("handler failed: ") + e.what());
        responder.send(Response::text(500, "Internal Server Error"));
    }
}

Server::Server(ServerSettings settings) : core_(std::make_shared<Core>(std::move(settings))) {}

// Stops with the default 3 s deadline; stop() returns at once if the server is not running.
Server::~Server() {
    stop();
}

Router &Server::router() {
    return core_->router;
}

void Server::use(Middleware middleware) {
    core_->middleware.push_back(std::move(middleware));
}

void Server::enableTls(const TlsSettings &settings) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    try {
        context->set_options(asio::ssl::context::default_workarounds |
                             asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3);
        context->use_certificate_chain(asio::buffer(settings.certificateChainPem));
        context->use_private_key(asio::buffer(settings.privateKeyPem), asio::ssl::context::pem);
    } catch (const std::system_error &e) {
        throw std::runtime_error(std::string("TLS configuration failed: ") + e.what());
    }
    if (SSL_CTX_check_private_key(context->native_handle()) != 1)
        throw std::runtime_error("TLS configuration failed: the private key does not belong to "
                                 "the certificate");
    // ALPN wire format: each name is preceded by its length in one byte, so "http/1.1" becomes
    // byte 8 followed by its eight characters. Empty names and names over 255 bytes cannot be
    // encoded and are skipped.
    std::string wire;
    for (const auto &p : settings.alpn) {
        if (p.empty() || p.size() > 255)
            continue;
        wire += char(p.size());
        wire += p;
    }
    // Kept in the core because the callback, given core_.get() as its argument, reads it for each
    // handshake after this call returns.
    core_->alpnWire = wire;
    if (!wire.empty()) {
        SSL_CTX_set_alpn_select_cb(
            context->native_handle(),
            [](SSL *, const unsigned char **out, unsigned char *outlen, const unsigned char *in,
               unsigned int inlen, void *arg) -> int {
                auto *core = static_cast<Server::Core *>(arg);
                unsigned char *selected = nullptr;
                // The server's list comes first, so when several protocols are shared the choice
                // follows the order in settings.alpn; with none in common the handshake goes on
                // without ALPN.
                if (SSL_select_next_proto(
                        &selected, outlen,
                        reinterpret_cast<const unsigned char *>(core->alpnWire.data()),
                        unsigned(core->alpnWire.size()), in, inlen) != OPENSSL_NPN_NEGOTIATED)
                    return SSL_TLSEXT_ERR_NOACK;
                *out = selected;
                return SSL_TLSEXT_ERR_OK;
            },
            core_.get());
    }
    // Set only at the end, so a throw above leaves any earlier context in place.
    core_->tls = std::move(context);
}

void Server::start() {
    core_->start();
}

void Server::stop(std::chrono::milliseconds deadline) {
    core_->stop(deadline);
}

// running is atomic, so this may be read from any thread.
bool Server::isRunning() const {
    return core_->running;
}

uint16_t Server::port() const {
    return core_->boundPort;
}

void Server::serve(int connectedSocket) {
    core_->serve(connectedSocket);
}

} // namespace vv::http
