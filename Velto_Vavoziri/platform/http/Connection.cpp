#include "platform/http/Connection.h"

#include "platform/http/RequestParser.h"
#include "platform/http/ResponseWriter.h"
#include "platform/http/ServerCore.h"

#include <array>
#include <chrono>

namespace vv::http {

using asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

namespace {

// A connection closed after an error drains what the client still sends for at most this long,
// so the client reads the answer instead of a reset. A client that sends a refused body whole
// before it reads (no "Expect") notices the answer only after a few megabytes: the byte bound
// lets a body of several times the limit through the drain, the time bound ends the rest.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 16 * 1024 * 1024;

// Ties a Responder to its connection; answers 500 when dropped unanswered.
class ConnectionExchange final : public Exchange {
public:
    ConnectionExchange(std::shared_ptr<Server::Core> core, std::shared_ptr<Connection> conn,
                       std::shared_ptr<Request> request)
        : core_(std::move(core)), conn_(std::move(conn)), request_(std::move(request)) {}
    ~ConnectionExchange() override {
        if (claim())
            deliver(Response::text(500, "Internal Server Error"));
    }
    void deliver(Response &&response) override {
        auto conn = conn_;
        if (conn->loop.context.get_executor().running_in_this_thread()) {
            conn->respond(std::move(response));
        } else {
            asio::post(conn->loop.context, [conn, response = std::move(response)]() mutable {
                conn->respond(std::move(response));
            });
        }
    }

private:
    std::shared_ptr<Server::Core> core_; // keeps the loops alive for the post
    std::shared_ptr<Connection> conn_;
    std::shared_ptr<Request> request_;
};

template <class Stream> class StreamConnection final : public Connection {
public:
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    StreamConnection(Server::Core &core, EventLoop &loop, Stream stream)
        : Connection(core, loop), stream_(std::move(stream)), linger_(loop.context),
          stall_(loop.context),
          parser_(core.settings.maxBodySize,
                  [this](Request &r, size_t total) { return holdBody(r, total); }),
          writer_(core.settings.name, loop.fileBuffers, loop.fileMaps) {
        asio::error_code ec;
        auto remote = stream_.lowest_layer().remote_endpoint(ec);
        if (!ec)
            remote_ = remote.address().to_string();
    }

    void start() override {
        if constexpr (kTls) {
            // A handshake that stops half-way holds the connection like a stalled request.
            handshaking_ = true;
            lastBytes_ = std::chrono::steady_clock::now();
            watchStall();
            stream_.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this(),
                                                                     this](asio::error_code ec) {
                if (stalled_)
                    return;
                if (ec) {
                    core.log(LogLevel::Debug, "TLS handshake failed: " + ec.message());
                    closeNow();
                    return;
                }
                handshaking_ = false;
                readMore();
            });
        } else {
            asio::error_code ec;
            stream_.native_non_blocking(true, ec);
            readMore();
        }
    }

    void respond(Response &&response) override {
        if (closed_ || !busy_)
            return;
        busy_ = false;
        writeResponse(std::move(response));
    }

    void forceClose() override { closeNow(); }

private:
    // A request (or the TLS handshake) has begun and is not read whole.
    bool partial() const { return handshaking_ || parser_.partial(); }

    bool holdBody(Request &request, size_t total) {
        if (!request.bodyShare)
            request.bodyShare = std::make_shared<BodyBudget::Share>(core.bodyBudget);
        return request.bodyShare->growTo(total);
    }

    SSL *tlsEngine() {
        if constexpr (kTls)
            return stream_.native_handle();
        else
            return nullptr;
    }

    void readMore() {
        if (closed_)
            return;
        stream_.async_read_some(asio::buffer(buf_),
                                [self = shared_from_this(), this](asio::error_code ec, size_t n) {
                                    if (ec || closed_) {
                                        closeNow();
                                        return;
                                    }
                                    if (stalled_)
                                        return; // the 408 is on its way; the connection ends
                                    lastBytes_ = std::chrono::steady_clock::now();
                                    bufBegin_ = 0;
                                    bufEnd_ = n;
                                    parse();
                                });
    }

    // Checks a request in progress for bytes that stopped coming. Armed only while a request is
    // partly read, so requests that arrive whole never touch the timer.
    void watchStall() {
        auto limit = core.settings.requestTimeout;
        if (stallArmed_ || limit.count() <= 0)
            return;
        stallArmed_ = true;
        stall_.expires_at(lastBytes_ + limit);
        stall_.async_wait([self = shared_from_this(), this, limit](asio::error_code ec) {
            stallArmed_ = false;
            if (ec || closed_ || !partial())
                return;
            if (std::chrono::steady_clock::now() - lastBytes_ < limit) {
                watchStall();
                return;
            }
            stalled_ = true;
            core.log(LogLevel::Debug, "request from " + remote_ + " stalled: closed");
            if (handshaking_) {
                closeNow();
                return;
            }
            // The read still waits for bytes, so the answer is written beside it and the
            // connection ends when it is out (no drain: the client sends nothing).
            writer_.prepare(Response(408), {.closeAfter = true});
            asio::async_write(
                stream_, writer_.buffers(),
                [self = shared_from_this(), this](asio::error_code, size_t) { closeNow(); });
        });
    }

    void parse() {
        if (bufBegin_ < bufEnd_) {
            std::string_view bytes(buf_.data() + bufBegin_, bufEnd_ - bufBegin_);
            auto result = parser_.feed(bytes);
            bufBegin_ = bufEnd_ - bytes.size();
            if (result == RequestParser::Result::Request) {
                dispatch();
                return;
            }
            if (result == RequestParser::Result::Error) {
                fail();
                return;
            }
        }
        if (partial())
            watchStall();
        if (parser_.takeContinue()) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                              [self = shared_from_this(), this](asio::error_code ec, size_t) {
                                  if (ec) {
                                      closeNow();
                                      return;
                                  }
                                  readMore();
                              });
            return;
        }
        readMore();
    }

    void fail() {
        int status = parser_.errorStatus();
        core.log(LogLevel::Debug, std::string("request refused with ") + std::to_string(status) +
                                      ": " + parser_.errorName());
        closeAfter_ = true;
        refused_ = true;
        headRequest_ = false;
        parser_.drop(); // gives back the body's share at once
        Response answer = Response::text(status, std::string(reasonPhrase(status)));
        if (parser_.overBudget()) {
            answer.headers.push_back({"retry-after", "1"});
            core.noteBudgetRefusal();
        }
        writeResponse(std::move(answer));
    }

    void dispatch() {
        auto request = std::make_shared<Request>(parser_.take());
        closeAfter_ = !parser_.keepAlive();
        http10_ = request->versionMajor == 1 && request->versionMinor == 0;
        headRequest_ = request->method == "HEAD";
        std::string_view target = request->target;
        size_t q = target.find('?');
        if (q != std::string_view::npos)
            request->query = std::string(target.substr(q + 1));
        if (!percentDecode(rawPathOf(target), request->path)) {
            closeAfter_ = true;
            writeResponse(Response::text(400, "Bad Request"));
            return;
        }
        request->remoteAddress = remote_;
        request->stopping = core.stopping;
        if (core.log.enabled(LogLevel::Debug))
            core.log(LogLevel::Debug, request->method + " " + request->target);
        busy_ = true;
        auto exchange = std::make_shared<ConnectionExchange>(core.shared_from_this(),
                                                             shared_from_this(), request);
        core.dispatch(request, Responder(std::move(exchange)));
    }

    void writeResponse(Response &&r) {
        if (closed_)
            return;
        if (!writer_.prepare(std::move(r), {closeAfter_, http10_, headRequest_})) {
            closeNow();
            return;
        }
        asio::async_write(stream_, writer_.buffers(),
                          [self = shared_from_this(), this](asio::error_code ec, size_t) {
                              if (ec) {
                                  closeNow();
                                  return;
                              }
                              if (writer_.hasFile())
                                  sendFile();
                              else
                                  finish();
                          });
    }

    void sendFile() {
        switch (writer_.sendFile(stream_.lowest_layer(), tlsEngine())) {
        case ResponseWriter::FileStep::Done:
            finish();
            return;
        case ResponseWriter::FileStep::WaitWritable:
            stream_.lowest_layer().async_wait(
                tcp::socket::wait_write, [self = shared_from_this(), this](asio::error_code ec) {
                    if (ec || closed_) {
                        closeNow();
                        return;
                    }
                    sendFile();
                });
            return;
        case ResponseWriter::FileStep::Failed:
            closeNow();
            return;
        }
    }

    void finish() {
        writer_.release();
        if (closeAfter_) {
            gracefulClose();
            return;
        }
        parse();
    }

    void gracefulClose() {
        if (closed_)
            return;
        linger_.expires_after(kLinger);
        linger_.async_wait([self = shared_from_this(), this](asio::error_code ec) {
            if (!ec)
                closeNow();
        });
        if constexpr (kTls) {
            if (!refused_) {
                stream_.async_shutdown(
                    [self = shared_from_this(), this](asio::error_code) { closeNow(); });
                return;
            }
            // A refused request may still have its body on the way. A TLS shutdown now would
            // fail on those bytes and reset the connection, and the client could lose the answer
            // before reading it: what it sends is read and dropped until it closes.
        } else {
            // Our side ends first, then what the client still sends is read and dropped.
            asio::error_code ec;
            stream_.shutdown(tcp::socket::shutdown_send, ec);
        }
        drained_ = 0;
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(buf_),
                                [self = shared_from_this(), this](asio::error_code ec, size_t n) {
                                    drained_ += n;
                                    if (ec || closed_ || drained_ > kLingerBytes) {
                                        closeNow();
                                        return;
                                    }
                                    drain();
                                });
    }

    void closeNow() {
        if (closed_)
            return;
        closed_ = true;
        asio::error_code ec;
        linger_.cancel();
        stall_.cancel();
        stream_.lowest_layer().close(ec);
    }

    Stream stream_;
    asio::steady_timer linger_;
    asio::steady_timer stall_;
    std::chrono::steady_clock::time_point lastBytes_;
    bool handshaking_ = false; // the TLS handshake has begun and is not done
    bool stallArmed_ = false;
    bool stalled_ = false;
    RequestParser parser_;
    ResponseWriter writer_;
    std::array<char, 16 * 1024> buf_;
    size_t bufBegin_ = 0;
    size_t bufEnd_ = 0;
    size_t drained_ = 0;
    std::string remote_;
    bool closeAfter_ = false;
    bool http10_ = false;
    bool headRequest_ = false;
    bool busy_ = false;
    bool closed_ = false;
    bool refused_ = false; // answered before the request was read whole
};

} // namespace

Connection::~Connection() {
    if (registered) {
        std::lock_guard lock(loop.mutex);
        loop.connections.erase(entry);
    }
}

std::shared_ptr<Connection> makeConnection(Server::Core &core, EventLoop &loop, tcp::socket socket,
                                           asio::ssl::context *tls) {
    if (tls)
        return std::make_shared<StreamConnection<TlsStream>>(core, loop,
                                                             TlsStream(std::move(socket), *tls));
    return std::make_shared<StreamConnection<tcp::socket>>(core, loop, std::move(socket));
}

} // namespace vv::http
