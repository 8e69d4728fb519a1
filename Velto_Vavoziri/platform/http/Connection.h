#pragma once
// One client connection of the server, plain or TLS. It reads requests through a RequestParser,
// hands each to the server's dispatch and writes the answer through a ResponseWriter, one request
// at a time (keep-alive, and pipelined requests answered in order). Besides, it holds each body's
// room in the server's body budget; sends "100 Continue" once the headers passed the limits;
// answers 408 and closes when a request (or the TLS handshake) stops arriving for the request
// timeout, a timer armed only while a request is partly read; and after an error or a
// "connection: close" drains what the client still sends for a while before it closes, so that
// the client reads the answer instead of a reset.
//
// Threads: a connection lives on its event loop and everything but forceClose() runs there. It
// owns itself through its pending operations; its loop's list holds it weakly.

#include "platform/http/Server.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <list>
#include <memory>

namespace vv::http {

struct EventLoop;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::Core &core, EventLoop &loop) : core(core), loop(loop) {}
    virtual ~Connection(); // leaves its loop's list
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    virtual void start() = 0;
    // The answer to the request in progress. On the loop's thread.
    virtual void respond(Response &&response) = 0;
    // After the loops have ended, from the stopping thread.
    virtual void forceClose() = 0;

    Server::Core &core;
    EventLoop &loop;
    // Its place in the loop's list, once registered there.
    std::list<std::weak_ptr<Connection>>::iterator entry;
    bool registered = false;
};

// A connection over an accepted socket, through TLS when `tls` is given. start() runs it, on the
// loop's thread.
std::shared_ptr<Connection> makeConnection(Server::Core &core, EventLoop &loop,
                                           asio::ip::tcp::socket socket, asio::ssl::context *tls);

} // namespace vv::http
