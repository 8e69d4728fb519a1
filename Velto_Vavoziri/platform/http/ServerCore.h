#pragma once
// What a Server is made of, shared with its connections: the listener, the event loops with their
// threads, the worker pool, the stop with its deadline, and the dispatch of a request through the
// middleware to its route. The connections (Connection.h) read the settings, the log, the body
// budget and the stopping flag, and hand their requests to dispatch().
//
// Threads: configured, started and stopped from the server's controlling thread. Once started,
// what the connections read stays as it is; dispatch() and noteBudgetRefusal() run on every
// loop; after start() the acceptor and its retry timer belong to the first loop's thread.
// Handlers held by the loops capture `this`, never a shared_ptr to the core, so a stopped
// server's pending handlers do not keep it alive; a connection's answer from another thread keeps
// it alive until it is posted (see ConnectionExchange).

#include "platform/http/EventLoop.h"
#include "platform/http/Server.h"
#include "platform/http/WorkerPool.h"
#include "platform/log/OncePerBurst.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vv::http {

class Server::Core : public std::enable_shared_from_this<Server::Core> {
public:
    explicit Core(ServerSettings s);

    // Read by the connections.
    ServerSettings settings;
    Log log;
    std::shared_ptr<BodyBudget> bodyBudget;
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);

    Router router;
    std::vector<Middleware> middleware;
    std::unique_ptr<asio::ssl::context> tls;
    std::string alpnWire;
    std::atomic<bool> running{false};
    uint16_t boundPort = 0;

    void start();
    void stop(std::chrono::milliseconds deadline);
    void serve(int connectedSocket);
    // Runs the middleware chain, then the route (on its loop or the worker pool).
    void dispatch(const std::shared_ptr<Request> &request, Responder responder);
    // A body was refused for want of room in the budget: said once per burst.
    void noteBudgetRefusal();

private:
    void accept();
    void startConnection(EventLoop &loop, asio::ip::tcp::socket socket);
    void runChain(size_t index, const std::shared_ptr<Request> &request, Responder responder);
    void route(const std::shared_ptr<Request> &request, Responder responder);
    void invoke(const Route &route, const Request &request, const Responder &responder);

    std::mutex refusalsMutex;
    OncePerBurst budgetRefusals{std::chrono::seconds(5)}; // under refusalsMutex

    std::vector<std::unique_ptr<EventLoop>> loops;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> acceptRetry;
    OncePerBurst acceptFailures{std::chrono::seconds(5)}; // the accepting loop's thread
    std::vector<std::thread> threads;
    std::unique_ptr<WorkerPool> workers;
    size_t nextLoop = 0;
    bool stopped = false;

    std::mutex exitMutex;
    std::condition_variable exitSignal;
    int loopsRunning = 0;
};

} // namespace vv::http
