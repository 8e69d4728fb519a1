#include "platform/http/Server.h"

#include "platform/http/HttpError.h"
#include "platform/http/WorkerPool.h"
#include "platform/log/OncePerBurst.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <condition_variable>
#include <ctime>
#include <list>
#include <llhttp.h>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <optional>
#include <sys/sendfile.h>
#include <thread>
#include <unistd.h>

namespace vv::http {

using asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

namespace {

// Requests and headers beyond these sizes are refused (414, 431) before they take memory.
constexpr size_t kMaxTargetBytes = 8 * 1024;
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxHeaderCount = 100;
// Bodies up to this size are copied behind the headers and leave in one write.
constexpr uint64_t kInlineBodyBytes = 64 * 1024;
// A connection closed after an error drains what the client still sends for at most this long,
// so the client reads the answer instead of a reset. A client that sends a refused body whole
// before it reads (no "Expect") notices the answer only after a few megabytes: the byte bound
// lets a body of several times the limit through the drain, the time bound ends the rest.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 16 * 1024 * 1024;
constexpr size_t kDefaultBodyBudget = 64 * 1024 * 1024;
// A chunked body's share of the budget grows in steps, at least this much at a time.
constexpr size_t kBodyShareStep = 64 * 1024;

const std::string &currentDate() {
    thread_local time_t second = -1;
    thread_local std::string text;
    time_t now = ::time(nullptr);
    if (now != second) {
        second = now;
        text = httpDate(now);
    }
    return text;
}

std::string_view rawPathOf(std::string_view target) {
    // absolute-form ("http://host/path") carries the path after the authority
    if (target.size() > 7 && (target.starts_with("http://") || target.starts_with("https://"))) {
        size_t slash = target.find('/', target.find("//") + 2);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    size_t q = target.find('?');
    return q == std::string_view::npos ? target : target.substr(0, q);
}

class ConnectionBase;

struct Loop {
    std::mutex mutex;
    std::list<std::weak_ptr<ConnectionBase>> connections;
    // Declared last, destroyed first: pending handlers release their connections while the
    // list they unregister from still exists.
    asio::io_context context{1};
};

} // namespace

class Server::Core : public std::enable_shared_from_this<Server::Core> {
public:
    explicit Core(ServerSettings s)
        : settings(std::move(s)), log(settings.name, settings.logLevel),
          bodyBudget(settings.bodyBudget ? settings.bodyBudget
                                         : std::make_shared<BodyBudget>(kDefaultBodyBudget)) {}

    ServerSettings settings;
    Log log;
    std::shared_ptr<BodyBudget> bodyBudget;
    std::mutex refusalsMutex;
    OncePerBurst budgetRefusals{std::chrono::seconds(5)}; // under refusalsMutex
    Router router;
    std::vector<Middleware> middleware;
    std::unique_ptr<asio::ssl::context> tls;
    std::string alpnWire;
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);

    std::vector<std::unique_ptr<Loop>> loops;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> acceptRetry;
    OncePerBurst acceptFailures{std::chrono::seconds(5)}; // the accepting loop's thread
    std::vector<std::thread> threads;
    std::unique_ptr<WorkerPool> workers;
    size_t nextLoop = 0;
    std::atomic<bool> running{false};
    bool stopped = false;
    uint16_t boundPort = 0;

    std::mutex exitMutex;
    std::condition_variable exitSignal;
    int loopsRunning = 0;

    void start();
    void stop(std::chrono::milliseconds deadline);
    void accept();
    void serve(int connectedSocket);
    void startConnection(Loop &loop, tcp::socket socket);
    void dispatch(const std::shared_ptr<Request> &request, Responder responder);
    void runChain(size_t index, const std::shared_ptr<Request> &request, Responder responder);
    void route(const std::shared_ptr<Request> &request, Responder responder);
    void invoke(const Route &route, const Request &request, const Responder &responder);
};

namespace {

class ConnectionBase : public std::enable_shared_from_this<ConnectionBase> {
public:
    ConnectionBase(Server::Core &core, Loop &loop) : core(core), loop(loop) {}
    virtual ~ConnectionBase() {
        if (registered) {
            std::lock_guard lock(loop.mutex);
            loop.connections.erase(entry);
        }
    }
    virtual void start() = 0;
    // On the loop thread: the answer to the request in progress.
    virtual void respond(Response &&response) = 0;
    // After the loops have ended, from the stopping thread.
    virtual void forceClose() = 0;

    Server::Core &core;
    Loop &loop;
    std::list<std::weak_ptr<ConnectionBase>>::iterator entry;
    bool registered = false;
};

// Ties a Responder to its connection; answers 500 when dropped unanswered.
class ConnectionExchange final : public Exchange {
public:
    ConnectionExchange(std::shared_ptr<Server::Core> core, std::shared_ptr<ConnectionBase> conn,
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
    std::shared_ptr<ConnectionBase> conn_;
    std::shared_ptr<Request> request_;
};

template <class Stream> class Connection final : public ConnectionBase {
public:
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    Connection(Server::Core &core, Loop &loop, Stream stream)
        : ConnectionBase(core, loop), stream_(std::move(stream)), linger_(loop.context),
          stall_(loop.context) {
        llhttp_init(&parser_, HTTP_REQUEST, &parserSettings());
        parser_.data = this;
        asio::error_code ec;
        auto remote = stream_.lowest_layer().remote_endpoint(ec);
        if (!ec)
            remote_ = remote.address().to_string();
    }

    void start() override {
        if constexpr (kTls) {
            // A handshake that stops half-way holds the connection like a stalled request.
            partial_ = true;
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
                handshaken_ = true;
                partial_ = false;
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
    enum class Fault { None, TooLarge, TargetTooLong, HeadersTooLarge, Expectation, OverBudget };

    static Connection *of(llhttp_t *p) { return static_cast<Connection *>(p->data); }

    static const llhttp_settings_t &parserSettings() {
        static const llhttp_settings_t settings = [] {
            llhttp_settings_t s;
            llhttp_settings_init(&s);
            s.on_message_begin = [](llhttp_t *p) {
                auto *c = of(p);
                c->current_ = Request{};
                c->partial_ = true;
                c->headerBytes_ = 0;
                c->lastWasValue_ = true;
                c->expectContinue_ = false;
                c->continueSent_ = false;
                return 0;
            };
            s.on_url = [](llhttp_t *p, const char *at, size_t n) {
                auto *c = of(p);
                if (c->current_.target.size() + n > kMaxTargetBytes) {
                    c->fault_ = Fault::TargetTooLong;
                    return -1;
                }
                c->current_.target.append(at, n);
                return 0;
            };
            s.on_header_field = [](llhttp_t *p, const char *at, size_t n) {
                auto *c = of(p);
                if (c->lastWasValue_) {
                    if (c->current_.headers.size() >= kMaxHeaderCount) {
                        c->fault_ = Fault::HeadersTooLarge;
                        return -1;
                    }
                    c->current_.headers.emplace_back();
                    c->lastWasValue_ = false;
                }
                return c->countHeader(n) ? (c->current_.headers.back().name.append(at, n), 0) : -1;
            };
            s.on_header_value = [](llhttp_t *p, const char *at, size_t n) {
                auto *c = of(p);
                c->lastWasValue_ = true;
                if (c->current_.headers.empty())
                    return 0;
                return c->countHeader(n) ? (c->current_.headers.back().value.append(at, n), 0) : -1;
            };
            s.on_headers_complete = [](llhttp_t *p) { return of(p)->headersComplete(); };
            s.on_body = [](llhttp_t *p, const char *at, size_t n) {
                auto *c = of(p);
                std::string &body = c->current_.body;
                size_t need = body.size() + n;
                size_t maxBody = c->core.settings.maxBodySize;
                if (need > maxBody) {
                    c->fault_ = Fault::TooLarge;
                    return -1;
                }
                // Bodies of announced length hold their share from the headers on; chunked ones
                // take more as they grow, doubling, so the copies stay linear.
                if (!c->current_.bodyShare || need > c->current_.bodyShare->bytes()) {
                    size_t want =
                        std::min(maxBody, std::max({need, 2 * body.capacity(), kBodyShareStep}));
                    if (!c->holdBody(want)) {
                        c->fault_ = Fault::OverBudget;
                        return -1;
                    }
                    body.reserve(want);
                }
                body.append(at, n);
                return 0;
            };
            s.on_message_complete = [](llhttp_t *p) {
                auto *c = of(p);
                c->keepAlive_ = llhttp_should_keep_alive(p) != 0;
                c->expectContinue_ = false;
                c->partial_ = false;
                // One request at a time: later pipelined bytes wait in the buffer until this
                // one is answered, so answers leave in request order.
                return int(HPE_PAUSED);
            };
            return s;
        }();
        return settings;
    }

    bool countHeader(size_t n) {
        headerBytes_ += n;
        if (headerBytes_ > kMaxHeaderBytes) {
            fault_ = Fault::HeadersTooLarge;
            return false;
        }
        return true;
    }

    int headersComplete() {
        Request &r = current_;
        r.method = llhttp_method_name(static_cast<llhttp_method_t>(parser_.method));
        r.versionMajor = parser_.http_major;
        r.versionMinor = parser_.http_minor;
        for (auto &h : r.headers) {
            std::string_view v = trim(h.value);
            if (v.size() != h.value.size())
                h.value = std::string(v);
        }
        if ((parser_.flags & F_CONTENT_LENGTH) &&
            parser_.content_length > core.settings.maxBodySize) {
            fault_ = Fault::TooLarge;
            return -1;
        }
        if ((parser_.flags & F_CONTENT_LENGTH) && parser_.content_length > 0) {
            size_t length = size_t(parser_.content_length);
            if (!holdBody(length)) {
                fault_ = Fault::OverBudget;
                return -1;
            }
            r.body.reserve(length);
        }
        std::string_view expect = r.header("expect");
        if (!expect.empty()) {
            if (!equalsIgnoringCase(expect, "100-continue")) {
                fault_ = Fault::Expectation;
                return -1;
            }
            expectContinue_ = true;
        }
        return 0;
    }

    bool holdBody(size_t total) {
        if (!current_.bodyShare)
            current_.bodyShare = std::make_shared<BodyBudget::Share>(core.bodyBudget);
        return current_.bodyShare->growTo(total);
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
            if (ec || closed_ || !partial_)
                return;
            if (std::chrono::steady_clock::now() - lastBytes_ < limit) {
                watchStall();
                return;
            }
            stalled_ = true;
            core.log(LogLevel::Debug, "request from " + remote_ + " stalled: closed");
            if (kTls && !handshaken_) {
                closeNow();
                return;
            }
            // The read still waits for bytes, so the answer is written beside it and the
            // connection ends when it is out (no drain: the client sends nothing).
            out_ = "HTTP/1.1 408 Request Timeout\r\nserver: " + core.settings.name +
                   "\r\ncontent-length: 0\r\ndate: " + currentDate() +
                   "\r\nconnection: close\r\n\r\n";
            asio::async_write(
                stream_, asio::buffer(out_),
                [self = shared_from_this(), this](asio::error_code, size_t) { closeNow(); });
        });
    }

    void parse() {
        while (bufBegin_ < bufEnd_) {
            const char *start = buf_.data() + bufBegin_;
            llhttp_errno_t err = llhttp_execute(&parser_, start, bufEnd_ - bufBegin_);
            if (err == HPE_OK) {
                bufBegin_ = bufEnd_;
                break;
            }
            if (err == HPE_PAUSED) {
                bufBegin_ = size_t(llhttp_get_error_pos(&parser_) - buf_.data());
                llhttp_resume(&parser_);
                dispatch();
                return;
            }
            fail(err);
            return;
        }
        if (partial_)
            watchStall();
        if (expectContinue_ && !continueSent_) {
            continueSent_ = true;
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

    void fail(llhttp_errno_t err) {
        int status = 400;
        switch (fault_) {
        case Fault::TooLarge:
            status = 413;
            break;
        case Fault::TargetTooLong:
            status = 414;
            break;
        case Fault::HeadersTooLarge:
            status = 431;
            break;
        case Fault::Expectation:
            status = 417;
            break;
        case Fault::OverBudget:
            status = 503;
            break;
        case Fault::None:
            break;
        }
        core.log(LogLevel::Debug, std::string("request refused with ") + std::to_string(status) +
                                      ": " + llhttp_errno_name(err));
        closeAfter_ = true;
        refused_ = true;
        headRequest_ = false;
        partial_ = false;
        current_ = Request{}; // gives back the body's share at once
        Response answer = Response::text(status, std::string(reasonPhrase(status)));
        if (fault_ == Fault::OverBudget) {
            answer.headers.push_back({"retry-after", "1"});
            std::optional<size_t> unsaid;
            {
                std::lock_guard lock(core.refusalsMutex);
                unsaid = core.budgetRefusals.note();
            }
            if (unsaid)
                core.log(LogLevel::Warning,
                         "request bodies in flight reached the budget of " +
                             std::to_string(core.bodyBudget->limit()) + " bytes: refused with 503" +
                             (*unsaid ? " (and " + std::to_string(*unsaid) + " more before)"
                                      : std::string()));
        }
        writeResponse(std::move(answer));
    }

    void dispatch() {
        auto request = std::make_shared<Request>(std::move(current_));
        current_ = Request{};
        closeAfter_ = !keepAlive_;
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
        bool noBody =
            headRequest_ || r.omitBody || r.status == 304 || r.status == 204 || r.status < 200;
        uint64_t length = r.contentLength ? *r.contentLength : r.bodyLength();
        out_.clear();
        out_ += "HTTP/1.1 ";
        out_ += std::to_string(r.status);
        out_ += ' ';
        out_ += reasonPhrase(r.status);
        out_ += "\r\nserver: ";
        out_ += core.settings.name;
        out_ += "\r\ncontent-length: ";
        out_ += std::to_string(length);
        out_ += "\r\ndate: ";
        out_ += currentDate();
        if (closeAfter_)
            out_ += "\r\nconnection: close";
        else if (http10_)
            out_ += "\r\nconnection: keep-alive";
        out_ += "\r\n";
        for (const auto &h : r.headers) {
            if (equalsIgnoringCase(h.name, "content-length") ||
                equalsIgnoringCase(h.name, "date") || equalsIgnoringCase(h.name, "server") ||
                equalsIgnoringCase(h.name, "connection"))
                continue;
            out_ += h.name;
            out_ += ": ";
            out_ += h.value;
            out_ += "\r\n";
        }
        out_ += "\r\n";
        body_.clear();
        file_.reset();
        if (!noBody) {
            if (r.file) {
                if (r.file->length <= kInlineBodyBytes) {
                    size_t at = out_.size();
                    out_.resize(at + r.file->length);
                    uint64_t done = 0;
                    while (done < r.file->length) {
                        ssize_t n = ::pread(r.file->fd(), out_.data() + at + done,
                                            r.file->length - done, off_t(r.file->offset + done));
                        if (n < 0 && errno == EINTR)
                            continue;
                        if (n <= 0) {
                            // The file shrank or failed under us: the promised length cannot
                            // be kept, so the connection ends.
                            closeNow();
                            return;
                        }
                        done += uint64_t(n);
                    }
                } else {
                    file_ = std::move(r.file);
                    fileOffset_ = file_->offset;
                    fileRemaining_ = file_->length;
                    chunkAt_ = 0;
                    chunkLeft_ = 0;
                }
            } else if (r.body.size() <= kInlineBodyBytes) {
                out_ += r.body;
            } else {
                body_ = std::move(r.body);
            }
        }
        std::array<asio::const_buffer, 2> buffers{asio::buffer(out_), asio::buffer(body_)};
        asio::async_write(stream_, buffers,
                          [self = shared_from_this(), this](asio::error_code ec, size_t) {
                              if (ec) {
                                  closeNow();
                                  return;
                              }
                              if (file_)
                                  sendFile();
                              else
                                  finish();
                          });
    }

    void sendFile() {
        if constexpr (kTls) {
            // Records go straight to the socket while the file streams out: the stream's own
            // path copies each record into its memory pair and out again and writes it alone,
            // which costs as much as the encryption. Nothing reads meanwhile (one request at a
            // time), and the pair is put back before the next answer.
            SSL *ssl = stream_.native_handle();
            if (!directWrites_) {
                asio::error_code ec;
                stream_.lowest_layer().native_non_blocking(true, ec);
                BIO *socketBio =
                    ::BIO_new_socket(stream_.lowest_layer().native_handle(), BIO_NOCLOSE);
                if (ec || !socketBio) {
                    closeNow();
                    return;
                }
                ::SSL_set0_wbio(ssl, socketBio); // the pair stays as the read side
                directWrites_ = true;
            }
            for (;;) {
                if (chunkLeft_ == 0) {
                    if (fileRemaining_ == 0) {
                        endDirectWrites();
                        finish();
                        return;
                    }
                    size_t chunk = size_t(std::min<uint64_t>(
                        fileRemaining_,
                        std::max<size_t>(core.settings.streamingBuffer, 16 * 1024)));
                    fileBuf_.resize(chunk);
                    ssize_t n;
                    do {
                        n = ::pread(file_->fd(), fileBuf_.data(), chunk, off_t(fileOffset_));
                    } while (n < 0 && errno == EINTR);
                    if (n <= 0) {
                        closeNow();
                        return;
                    }
                    fileOffset_ += uint64_t(n);
                    fileRemaining_ -= uint64_t(n);
                    chunkAt_ = 0;
                    chunkLeft_ = size_t(n);
                }
                ::ERR_clear_error();
                int n = ::SSL_write(ssl, fileBuf_.data() + chunkAt_,
                                    int(std::min<size_t>(chunkLeft_, 1u << 30)));
                if (n > 0) {
                    chunkAt_ += size_t(n);
                    chunkLeft_ -= size_t(n);
                    continue;
                }
                if (::SSL_get_error(ssl, n) == SSL_ERROR_WANT_WRITE) {
                    sendFileWhenWritable(); // the same write is tried again then
                    return;
                }
                ::ERR_clear_error();
                closeNow(); // the client went away, or the library failed
                return;
            }
        } else {
            // The kernel copies file pages to the socket; the loop only waits for room.
            int sock = stream_.native_handle();
            while (fileRemaining_ > 0) {
                off_t off = off_t(fileOffset_);
                ssize_t n = ::sendfile(sock, file_->fd(), &off,
                                       size_t(std::min<uint64_t>(fileRemaining_, 1u << 30)));
                if (n > 0) {
                    fileOffset_ += uint64_t(n);
                    fileRemaining_ -= uint64_t(n);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    sendFileWhenWritable();
                    return;
                }
                closeNow();
                return;
            }
            finish();
        }
    }

    void sendFileWhenWritable() {
        stream_.lowest_layer().async_wait(tcp::socket::wait_write,
                                          [self = shared_from_this(), this](asio::error_code ec) {
                                              if (ec || closed_) {
                                                  closeNow();
                                                  return;
                                              }
                                              sendFile();
                                          });
    }

    // Gives the TLS stream its own write side back (the memory pair, which is also the read side
    // and so still held by the library).
    void endDirectWrites() {
        if constexpr (kTls) {
            if (!directWrites_)
                return;
            SSL *ssl = stream_.native_handle();
            BIO *pair = ::SSL_get_rbio(ssl);
            ::BIO_up_ref(pair);
            ::SSL_set0_wbio(ssl, pair); // frees the socket BIO, which leaves the socket open
            directWrites_ = false;
        }
    }

    void finish() {
        file_.reset();
        body_.clear();
        if (body_.capacity() > kInlineBodyBytes)
            body_.shrink_to_fit();
        if (fileBuf_.capacity() > 0)
            std::vector<char>().swap(fileBuf_);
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
    bool partial_ = false; // a request (or the TLS handshake) has begun and is not read whole
    bool stallArmed_ = false;
    bool stalled_ = false;
    bool handshaken_ = false;
    llhttp_t parser_;
    std::array<char, 16 * 1024> buf_;
    size_t bufBegin_ = 0;
    size_t bufEnd_ = 0;
    size_t drained_ = 0;
    Request current_;
    std::string remote_;
    size_t headerBytes_ = 0;
    bool lastWasValue_ = true;
    bool expectContinue_ = false;
    bool continueSent_ = false;
    bool keepAlive_ = true;
    bool closeAfter_ = false;
    bool http10_ = false;
    bool headRequest_ = false;
    bool busy_ = false;
    bool closed_ = false;
    bool refused_ = false; // answered before the request was read whole
    Fault fault_ = Fault::None;
    std::string out_;
    std::string body_;
    std::shared_ptr<FileBody> file_;
    uint64_t fileOffset_ = 0;
    uint64_t fileRemaining_ = 0;
    std::vector<char> fileBuf_;
    size_t chunkAt_ = 0;   // TLS: where the part of fileBuf_ not yet written starts
    size_t chunkLeft_ = 0; // and its length
    bool directWrites_ = false;
};

} // namespace

void Server::Core::start() {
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

    int count = settings.eventLoops > 0 ? settings.eventLoops
                                        : int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 0; i < count; ++i)
        loops.push_back(std::make_unique<Loop>());

    tcp::endpoint endpoint(address, settings.port);
    acceptor = std::make_unique<tcp::acceptor>(loops[0]->context);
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
    boundPort = acceptor->local_endpoint(ec).port();
    acceptRetry = std::make_unique<asio::steady_timer>(loops[0]->context);

    workers = std::make_unique<WorkerPool>(settings.workerThreads);
    stopping->store(false);
    running = true;
    accept();
    loopsRunning = count;
    for (auto &loop : loops) {
        threads.emplace_back([self = shared_from_this(), loop = loop.get()] {
            auto guard = asio::make_work_guard(loop->context);
            for (;;) {
                try {
                    loop->context.run();
                    break;
                } catch (const std::exception &e) {
                    self->log(LogLevel::Error, std::string("event loop: ") + e.what());
                }
            }
            std::lock_guard lock(self->exitMutex);
            --self->loopsRunning;
            self->exitSignal.notify_all();
        });
    }
    log(LogLevel::Notice, "Server started on " + std::string(tls ? "https" : "http") + "://" +
                              settings.host + ":" + std::to_string(boundPort));
}

void Server::Core::accept() {
    Loop &target = *loops[nextLoop++ % loops.size()];
    // Handlers held by the loops capture `this`, never a shared_ptr to the core, so a stopped
    // server's pending handlers do not keep it alive.
    acceptor->async_accept(
        target.context, [this, &target](asio::error_code ec, tcp::socket socket) {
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
            acceptRetry->expires_after(std::chrono::milliseconds(50));
            acceptRetry->async_wait([this](asio::error_code waitError) {
                if (!waitError && running)
                    accept();
            });
        });
}

void Server::Core::serve(int connectedSocket) {
    if (!running) {
        ::close(connectedSocket);
        throw std::runtime_error("the server is not running");
    }
    // The last loop: accept() alone moves nextLoop, on the first loop's thread.
    Loop &target = *loops.back();
    tcp::socket socket(target.context);
    asio::error_code ec;
    socket.assign(tcp::v4(), connectedSocket, ec);
    if (ec) {
        ::close(connectedSocket);
        throw std::runtime_error("cannot serve the socket: " + ec.message());
    }
    startConnection(target, std::move(socket));
}

void Server::Core::startConnection(Loop &loop, tcp::socket socket) {
    if (settings.tcpNoDelay) {
        asio::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
    }
    std::shared_ptr<ConnectionBase> conn;
    if (tls)
        conn = std::make_shared<Connection<TlsStream>>(*this, loop,
                                                       TlsStream(std::move(socket), *tls));
    else
        conn = std::make_shared<Connection<tcp::socket>>(*this, loop, std::move(socket));
    {
        std::lock_guard lock(loop.mutex);
        loop.connections.push_front(conn);
        conn->entry = loop.connections.begin();
        conn->registered = true;
    }
    asio::post(loop.context, [conn] { conn->start(); });
}

void Server::Core::stop(std::chrono::milliseconds deadline) {
    if (!running)
        return;
    running = false;
    stopped = true;
    stopping->store(true);
    auto until = std::chrono::steady_clock::now() + deadline;
    for (auto &loop : loops)
        loop->context.stop();
    bool loopsEnded;
    {
        std::unique_lock lock(exitMutex);
        loopsEnded = exitSignal.wait_until(lock, until, [&] { return loopsRunning == 0; });
    }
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
            std::vector<std::shared_ptr<ConnectionBase>> open;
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
    if (!workers->stop(std::max(left, std::chrono::milliseconds(0))))
        log(LogLevel::Warning, "a handler was still busy when the server stopped");
    log(LogLevel::Notice, "Server stopped");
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
    Handler next = [this, index, request](const Request &, Responder r) {
        runChain(index + 1, request, std::move(r));
    };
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
    const Route *found = router.match(request->method, rawPathOf(request->target), request->params);
    if (!found)
        found = router.notFound();
    if (!found) {
        responder.send(Response::text(404, "Not Found"));
        return;
    }
    if (found->runs == Runs::OnWorker) {
        workers->post([this, found, request, responder = std::move(responder)] {
            invoke(*found, *request, responder);
        });
    } else {
        invoke(*found, *request, responder);
    }
}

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
    std::string wire;
    for (const auto &p : settings.alpn) {
        if (p.empty() || p.size() > 255)
            continue;
        wire += char(p.size());
        wire += p;
    }
    core_->alpnWire = wire;
    if (!wire.empty()) {
        SSL_CTX_set_alpn_select_cb(
            context->native_handle(),
            [](SSL *, const unsigned char **out, unsigned char *outlen, const unsigned char *in,
               unsigned int inlen, void *arg) -> int {
                auto *core = static_cast<Server::Core *>(arg);
                unsigned char *selected = nullptr;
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
    core_->tls = std::move(context);
}

void Server::start() {
    core_->start();
}

void Server::stop(std::chrono::milliseconds deadline) {
    core_->stop(deadline);
}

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
