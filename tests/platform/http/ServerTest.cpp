// The framework against real clients on 127.0.0.1: curl, openssl s_client and raw sockets.
#include "platform/http/Server.h"
#include "platform/http/HttpError.h"
#include "support/Loopback.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <arpa/inet.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vv;
using namespace vv::http;
using namespace std::chrono_literals;

namespace {

// Every test starts from these settings. Port 0 lets the system pick a free port, which tests read
// back through port(). The 1 MiB body limit is what the 413 tests cross.
ServerSettings loopbackSettings() {
    ServerSettings s;
    s.host = "127.0.0.1";
    s.port = 0;
    s.eventLoops = 2;
    s.maxBodySize = 1024 * 1024;
    return s;
}

// curl discards the body and writes only the status code, so the result is a three-digit string
// such as "413". Options in `extra` go before the URL.
std::string curlStatus(uint16_t port, const QStringList &extra, const std::string &path) {
    QStringList args = {"-s", "-o", "/dev/null", "-w", "%{http_code}"};
    args << extra << QString::fromStdString("http://127.0.0.1:" + std::to_string(port) + path);
    return test::runProgram("curl", args).out;
}

// One GET that asks the server to close after answering, so the exchange ends with the server's
// close.
std::string get(uint16_t port, const std::string &path) {
    return test::rawExchange(port,
                             "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

// A server with a few routes that show the framework's behaviour.
struct ServerFixture : ::testing::Test {
    std::unique_ptr<Server> server = std::make_unique<Server>(loopbackSettings());
    // Counts calls to the /echo handler, so the 413 test can show the handler never ran for a
    // refused body. It is atomic because the handler and the test touch it from different threads.
    std::atomic<int> echoRuns{0};

    void SetUp() override {
        Router &r = server->router();
        // get takes a handler that returns its Response. add takes one that answers through the
        // Responder, which may be called later, as /later does from its own thread.
        r.get("/hello", [](const Request &) { return Response::text(200, "hello"); });
        r.add("POST", "/echo", [this](const Request &q, Responder done) {
            ++echoRuns;
            done(Response::text(200, q.body));
        });
        // Only this route is added with Runs::OnWorker. Its sleep length comes from the :ms
        // parameter, so /slow/150 sleeps 150 ms before answering.
        r.add(
            "GET", "/slow/:ms",
            [](const Request &q, Responder done) {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::stoi(std::string(q.param("ms")))));
                done(Response::text(200, "slow " + std::string(q.param("ms"))));
            },
            Runs::OnWorker);
        // The handler returns at once and a detached thread answers 20 ms later. The first test
        // expects a normal 200 from this.
        r.add("GET", "/later", [](const Request &, Responder done) {
            std::thread([done] {
                std::this_thread::sleep_for(20ms);
                done(Response::text(200, "later"));
            }).detach();
        });
        // A thrown HttpError becomes its own status, here 400, with an empty body. Any other
        // exception becomes a 500, as the first test shows.
        r.get("/refuse", [](const Request &) -> Response { throw HttpError(400, "no"); });
        r.get("/crash", [](const Request &) -> Response { throw std::runtime_error("boom"); });
        // This handler never calls its Responder. The first test expects a 500 for it rather than
        // a hang.
        r.add("GET", "/forget", [](const Request &, Responder) {});
        server->start();
    }
    uint16_t port() const { return server->port(); }
};

} // namespace

TEST_F(ServerFixture, AnswersCarryServerLengthAndDateAndHandlerFaultsBecomeStatuses) {
    struct Case {
        std::string path;
        std::string status;
        std::string body;
    };
    // Each route gives an expected status and body. Every answer must also carry a date header and
    // a content-length that matches the body byte for byte.
    const Case cases[] = {
        {"/hello", "200 OK", "hello"},
        {"/later", "200 OK", "later"},
        {"/refuse", "400 Bad Request", ""},
        {"/crash", "500 Internal Server Error", "Internal Server Error"},
        {"/forget", "500 Internal Server Error", "Internal Server Error"},
        {"/nowhere", "404 Not Found", "Not Found"},
    };
    for (const auto &c : cases) {
        std::string answer = get(port(), c.path);
        SCOPED_TRACE(c.path + ":\n" + answer);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + "\r\n"));
        EXPECT_NE(answer.find("\r\nserver: Velto Vavoziri\r\n"), std::string::npos);
        EXPECT_NE(answer.find("\r\ncontent-length: " + std::to_string(c.body.size()) + "\r\n"),
                  std::string::npos);
        EXPECT_NE(answer.find("\r\ndate: "), std::string::npos);
        // The blank line right before the expected body, at the very end, shows that nothing
        // follows the body.
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + c.body));
    }
    // HEAD is served by the GET route. The length of the GET body, 5 for "hello", is announced,
    // but no body bytes follow.
    std::string head =
        test::rawExchange(port(), "HEAD /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_NE(head.find("content-length: 5\r\n"), std::string::npos);
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "HEAD carries no body";
}

TEST_F(ServerFixture, PipelinedRequestsAreAnsweredInOrderEvenWhenTheFirstIsSlow) {
    // Four requests go out in one write. The first sleeps 150 ms and the third carries a 4-byte
    // body. Only the last asks to close, so the connection stays open until all four are answered.
    std::string requests = "GET /slow/150 HTTP/1.1\r\nHost: x\r\n\r\n"
                           "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"
                           "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nping"
                           "GET /later HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string answer = test::rawExchange(port(), requests, false);
    // These are the positions of each body in the one stream. A strictly rising order shows the
    // answers kept request order, although /hello could be answered long before /slow/150.
    size_t a = answer.find("slow 150"), b = answer.find("hello"), c = answer.find("ping"),
           d = answer.find("later");
    ASSERT_NE(d, std::string::npos) << answer;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    // The close that the last request asked for shows up as a connection: close header in the
    // stream.
    EXPECT_NE(answer.find("connection: close"), std::string::npos);
}

TEST_F(ServerFixture, ABodyOverTheLimitIsRefusedAtOnceAndOneWithinGetsContinue) {
    QTemporaryDir dir;
    QString big = dir.filePath("big");
    // The file is one byte over the 1 MiB maxBodySize from loopbackSettings.
    test::writeFile(big, std::string(1024 * 1024 + 1, 'x'));
    // curl asks with "Expect: 100-continue" and sends nothing when refused.
    EXPECT_EQ(curlStatus(port(), {"--data-binary", "@" + big}, "/echo"), "413");
    // The handler never ran, so the refusal came before any body reached a route.
    EXPECT_EQ(echoRuns.load(), 0);

    // Chunked bodies have no length up front; they are cut off when they pass the limit.
    std::string chunked = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Twenty chunks of 0x10000 bytes (64 KiB) make 1.25 MiB. The limit is passed on the
    // seventeenth chunk, so the 413 comes although no length was announced.
    for (int i = 0; i < 20; ++i)
        chunked += "10000\r\n" + std::string(0x10000, 'y') + "\r\n";
    chunked += "0\r\n\r\n";
    EXPECT_TRUE(test::rawExchange(port(), chunked).starts_with("HTTP/1.1 413 "));
    EXPECT_EQ(echoRuns.load(), 0);

    // By hand: headers with Expect and a length within the limit get 100 Continue before any body
    // byte is sent. The body sent after that is echoed back.
    test::RawConnection conn(port());
    ASSERT_TRUE(conn.connected());
    conn.send(
        "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(conn.readUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    conn.send("hello");
    EXPECT_TRUE(conn.readUntil("\r\n\r\nhello").ends_with("\r\n\r\nhello"));
    // Only this last request reached the handler.
    EXPECT_EQ(echoRuns.load(), 1);
}

TEST_F(ServerFixture, MalformedRequestsGet400AndTheServerGoesOn) {
    // A request line without target or version, and an escape that percentDecode refuses, both get
    // 400.
    EXPECT_TRUE(test::rawExchange(port(), "NONSENSE\r\n\r\n").starts_with("HTTP/1.1 400 "));
    EXPECT_TRUE(test::rawExchange(port(), "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n")
                    .starts_with("HTTP/1.1 400 "));
    // A 10,000-character target gets 414 rather than 400.
    std::string longTarget = "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n\r\n";
    EXPECT_TRUE(test::rawExchange(port(), longTarget).starts_with("HTTP/1.1 414 "));
    // The server still answers after the bad requests.
    EXPECT_TRUE(get(port(), "/hello").starts_with("HTTP/1.1 200 "));
}

TEST(Server, RequestTargetsReachTheLogEscaped) {
    auto settings = loopbackSettings();
    // Debug level, so request lines reach the log.
    settings.logLevel = LogLevel::Debug;
    Server server(settings);
    server.start();
    // said is made before the request, so it gathers the line logged for it. The literal below is
    // split after \x9b so that 2 is not read as another hex digit of that escape.
    test::SaidLines said;
    // The parser lets C1 controls through as UTF-8 (NEL ends a line on some terminals, CSI starts
    // a command), and bytes that are not UTF-8.
    get(server.port(), "/a\xc2\x85\xc2\x9b"
                       "2J\xff");
    server.stop();
    ASSERT_TRUE(said.containsText("GET /a\\u0085\\u009b2J\\xff")) << said.lines().size();
    // No log line may hold the raw bytes, whatever else it contains.
    for (const std::string &line : said.lines())
        for (const char *raw : {"\xc2\x85", "\xc2\x9b", "\xff"})
            EXPECT_EQ(line.find(raw), std::string::npos) << line;
}

TEST_F(ServerFixture, ASocketHandedInIsServedLikeAnAcceptedConnection) {
    int fds[2];
    // serve is handed one end of a Unix socket pair, and the test speaks HTTP over the other end.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    server->serve(fds[1]);
    const std::string requests = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nping";
    ASSERT_EQ(::send(fds[0], requests.data(), requests.size(), MSG_NOSIGNAL),
              ssize_t(requests.size()));
    ::shutdown(fds[0], SHUT_WR);
    std::string answer;
    char buf[4096];
    // Reads until the server closes its end. poll bounds each wait at 10 s, so a server that
    // neither answers nor closes fails the test instead of hanging it.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1) << "no answer and no close: " << answer;
        const ssize_t n = ::recv(fds[0], buf, sizeof buf, 0);
        // recv gives 0 once the server has closed. Neither request asked to close, so the close
        // follows the client's write shutdown.
        if (n <= 0)
            break;
        answer.append(buf, size_t(n));
    }
    ::close(fds[0]);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
    // Both pipelined answers arrived, in order.
    EXPECT_LT(answer.find("hello"), answer.find("ping")) << answer;
    EXPECT_TRUE(get(port(), "/hello").starts_with("HTTP/1.1 200 ")) << "TCP clients go on";

    // After stop, serve throws std::runtime_error. The socket handed in must still be closed,
    // which the peer sees as recv returning 0.
    server->stop();
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    EXPECT_THROW(server->serve(fds[1]), std::runtime_error);
    char byte;
    EXPECT_EQ(::recv(fds[0], &byte, 1, 0), 0) << "a refused socket is closed, not leaked";
    ::close(fds[0]);
}

TEST(Server, StopEndsWithinItsDeadlineWhileAWorkerBlocksAndThePortIsFreeAtOnce) {
    auto settings = loopbackSettings();
    // A fixed free port instead of 0, so a second server can bind the same port right after stop.
    settings.port = test::freeLoopbackPort();
    auto server = std::make_unique<Server>(settings);
    // Shared with the worker, which outlives the server.
    struct Worker {
        std::atomic<bool> entered{false}, sawStop{false}, released{false}, finished{false};
    };
    // The flags are owned through a shared_ptr captured by the handler. They stay valid after
    // server.reset() while the worker still runs.
    auto worker = std::make_shared<Worker>();
    server->router().add(
        "GET", "/block",
        [worker](const Request &q, Responder done) {
            worker->entered = true;
            // A handler that waits for something else gives up when the server stops.
            while (!q.isStopping())
                std::this_thread::sleep_for(5ms);
            worker->sawStop = true;
            // And one that does not give up at once: this one ends when the test lets it.
            const auto until = std::chrono::steady_clock::now() + test::hangDeadline;
            // Bounded by hangDeadline, so the worker ends even if the test fails before releasing
            // it.
            while (!worker->released && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(5ms);
            done(Response::text(200, "too late"));
            worker->finished = true;
        },
        Runs::OnWorker);
    server->start();
    std::string answer;
    std::thread client([&] { answer = get(settings.port, "/block"); });
    // stop is called only once the handler is running, so it meets a busy worker.
    ASSERT_TRUE(test::waitUntil([&] { return worker->entered.load(); }));
    // stop is given 300 ms. The worker keeps waiting on released, so stop has to return without
    // it.
    server->stop(300ms);
    // finished is still false, which shows stop returned before the worker did.
    EXPECT_FALSE(worker->finished) << "stop waited for the blocked worker";
    client.join();
    EXPECT_TRUE(worker->sawStop.load());
    // The client sees its connection closed with no bytes. The worker's late answer never reaches
    // it.
    EXPECT_EQ(answer, "") << "the client's connection is closed, not answered";

    // A new server can bind the same port at once, although the old server's worker is still
    // running.
    Server again(settings);
    again.router().get("/hello", [](const Request &) { return Response::text(200, "hi"); });
    EXPECT_NO_THROW(again.start());
    EXPECT_TRUE(get(settings.port, "/hello").ends_with("hi"));
    server.reset(); // the late answer of the old worker goes nowhere
    // The worker is freed only now, after its server is destroyed. It calls done on that server's
    // Responder and the test waits for it to finish.
    worker->released = true;
    ASSERT_TRUE(test::waitUntil([&] { return worker->finished.load(); }));
}

TEST(Server, RefusesEmptyWildcardAndNonAddressHosts) {
    // start throws for an empty host, the IPv4 and IPv6 wildcard addresses, and a name that would
    // need resolving.
    for (const char *host : {"", "0.0.0.0", "::", "localhost"}) {
        auto settings = loopbackSettings();
        settings.host = host;
        Server server(settings);
        EXPECT_THROW(server.start(), std::runtime_error) << host;
    }
    auto settings = loopbackSettings();
    Server first(settings);
    first.start();
    settings.port = first.port();
    Server second(settings);
    try {
        second.start();
        FAIL() << "a taken port must fail";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("bind 127.0.0.1:" + std::to_string(first.port())),
                  std::string::npos)
            << e.what();
    }
}

namespace {

struct TlsMaterial {
    QTemporaryDir dir;
    std::string certificate, key, otherKey;
    TlsMaterial() {
        auto make = [&](const QString &keyName, const QString &certName) {
            return test::runProgram("openssl",
                                    {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                     dir.filePath(keyName), "-out", dir.filePath(certName), "-subj",
                                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                     "-days", "1"})
                .exitCode;
        };
        EXPECT_EQ(make("k.pem", "c.pem"), 0);
        EXPECT_EQ(make("k2.pem", "c2.pem"), 0);
        certificate = test::readFile(dir.filePath("c.pem"));
        key = test::readFile(dir.filePath("k.pem"));
        otherKey = test::readFile(dir.filePath("k2.pem"));
    }
};

} // namespace

TEST(Server, ItsThreadsAreNamedAfterTheirSchemeAndRole) {
    TlsMaterial m;
    auto settings = loopbackSettings(); // two loops
    settings.workerThreads = 1;
    Server plain(settings), secure(settings);
    secure.enableTls({m.certificate, m.key});
    plain.start();
    secure.start();
    // Names are prefixed by scheme and numbered from 0 within each role. Each server has two loops
    // and one worker.
    const std::vector<std::string> expected = {"http-loop-0",  "http-loop-1",  "http-worker-0",
                                               "https-loop-0", "https-loop-1", "https-worker-0"};
    // Each name must appear exactly once. waitUntil retries the check until it holds or gives up.
    auto present = [&] {
        auto names = test::threadNames();
        return std::all_of(expected.begin(), expected.end(), [&](const std::string &name) {
            return std::count(names.begin(), names.end(), name) == 1;
        });
    };
    EXPECT_TRUE(test::waitUntil(present)) << ::testing::PrintToString(test::threadNames());
}

TEST(Server, TlsSpeaksHttp11ByAlpnAndSurvivesPlainHttpOnItsPort) {
    TlsMaterial m;
    Server server(loopbackSettings());
    server.router().get("/hello", [](const Request &) { return Response::text(200, "hello"); });
    server.enableTls({m.certificate, m.key});
    server.start();
    std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/hello";
    QString ca = m.dir.filePath("c.pem");

    // curl verifies against c.pem and succeeds, so the certificate fits 127.0.0.1.
    auto ok = test::runProgram("curl", {"-sS", "--cacert", ca, QString::fromStdString(url)});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, "hello");

    // Plain HTTP sent to the TLS port must fail for curl, with -m 5 bounding the wait. Raw bytes
    // must get no answer that contains "200".
    auto plain = test::runProgram(
        "curl",
        {"-sS", "-m", "5",
         QString::fromStdString("http://127.0.0.1:" + std::to_string(server.port()) + "/hello")});
    EXPECT_NE(plain.exitCode, 0);
    EXPECT_EQ(test::rawExchange(server.port(), "GET / HTTP/1.1\r\n\r\n").find("200"),
              std::string::npos);

    // Offered h2 and http/1.1, the server picks http/1.1. The certificate verifies, and the
    // request sent after the handshake is answered.
    auto alpn = test::runProgram(
        "openssl",
        {"s_client", "-connect",
         QString::fromStdString("127.0.0.1:" + std::to_string(server.port())), "-ign_eof", "-alpn",
         "h2,http/1.1", "-CAfile", ca, "-servername", "127.0.0.1"},
        "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(alpn.out.find("ALPN protocol: http/1.1"), std::string::npos) << alpn.out;
    EXPECT_NE(alpn.out.find("Verify return code: 0 (ok)"), std::string::npos);
    EXPECT_NE(alpn.out.find("\r\n\r\nhello"), std::string::npos);

    // TLS is still served after the plain-text attempts on the same port.
    auto again = test::runProgram("curl", {"-sS", "--cacert", ca, QString::fromStdString(url)});
    EXPECT_EQ(again.exitCode, 0) << again.err;

    // enableTls checks the pair at once. A key that does not belong to the certificate throws, and
    // so does text that is no certificate.
    Server mismatched(loopbackSettings());
    EXPECT_THROW(mismatched.enableTls({m.certificate, m.otherKey}), std::runtime_error);
    EXPECT_THROW(mismatched.enableTls({"not a certificate", m.key}), std::runtime_error);
}

TEST(Server, AClientSendingAnOversizedBodyWithoutAskingFirstReadsThe413) {
    // Without "Expect: 100-continue" the client sends the whole body before it reads; the answer
    // must still reach it, over TLS as over plain TCP, not a reset.
    TlsMaterial m;
    QTemporaryDir dir;
    const QString big = dir.filePath("big");
    // Three times the 1 MiB limit.
    test::writeFile(big, std::string(3 * 1024 * 1024, 'x'));
    for (bool tls : {false, true}) {
        Server server(loopbackSettings());
        std::atomic<int> runs{0};
        server.router().add("POST", "/echo", [&](const Request &q, Responder done) {
            ++runs;
            done(Response::text(200, q.body));
        });
        if (tls)
            server.enableTls({m.certificate, m.key});
        server.start();
        const QString url =
            QString::fromStdString(std::string(tls ? "https" : "http") +
                                   "://127.0.0.1:" + std::to_string(server.port()) + "/echo");
        // The body is sent once with a Content-Length taken from the file size. It is sent again
        // chunked, where no length is known up front.
        const QStringList framings[] = {{}, {"-H", "Transfer-Encoding: chunked"}};
        for (const QStringList &framing : framings) {
            SCOPED_TRACE(std::string(tls ? "https " : "http ") +
                         (framing.isEmpty() ? "content-length" : "chunked"));
            for (int i = 0; i < 5; ++i) {
                // An empty Expect header turns off curl's 100-continue, so curl sends the body
                // unasked. --cacert matters only for https.
                auto r = test::runProgram(
                    "curl", QStringList{"-sS", "-m", "20", "--cacert", m.dir.filePath("c.pem"),
                                        "-o", "/dev/null", "-w", "%{http_code}", "-H",
                                        "Expect:", "--data-binary", "@" + big}
                                << framing << url);
                // curl must read the 413 and exit with 0. A reset would make curl fail instead.
                EXPECT_EQ(r.out, "413") << r.err;
                EXPECT_EQ(r.exitCode, 0) << r.err;
            }
        }
        // No oversized body reached the handler in any round.
        EXPECT_EQ(runs.load(), 0);
    }
}

TEST(Server, RequestsThatStopArrivingAreClosedAndIdleConnectionsStay) {
    TlsMaterial m;
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        auto settings = loopbackSettings();
        // A request must arrive whole within 300 ms.
        settings.requestTimeout = 300ms;
        Server server(settings);
        server.router().get("/hello", [](const Request &) { return Response::text(200, "hello"); });
        server.router().add("POST", "/echo", [](const Request &q, Responder done) {
            done(Response::text(200, q.body));
        });
        if (tls) {
            server.enableTls({m.certificate, m.key});
            server.start();
            // A handshake that stops half-way: the connection is closed, nothing answered; the
            // exchange would otherwise last until the hang deadline.
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(test::rawExchange(server.port(), "\x16\x03\x01", false), "");
            // The time is checked, so a close that came only from the exchange giving up at
            // hangDeadline would fail the test.
            EXPECT_LT(std::chrono::steady_clock::now() - start, test::hangDeadline);
            continue;
        }
        server.start();
        struct Case {
            const char *name;
            std::string sent;
        };
        // Each case stops partway: in the headers, after 3 of 10 body bytes, inside a 5-byte
        // chunk, and in a second request after an answered first one.
        const Case cases[] = {
            {"headers stop", "GET /hello HTTP/1.1\r\nHost: x\r\nAcc"},
            {"body stops", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc"},
            {"chunked body stops",
             "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"},
            {"second request stops",
             "GET /hello HTTP/1.1\r\nHost: x\r\n\r\nGET /hello HTTP/1.1\r\nHo"},
        };
        for (const Case &c : cases) {
            // The 408 is searched for rather than expected at the start, because in the last case
            // a 200 comes before it.
            std::string answer = test::rawExchange(server.port(), c.sent, false);
            EXPECT_NE(answer.find("HTTP/1.1 408 Request Timeout\r\n"), std::string::npos)
                << c.name << "\n"
                << answer;
        }
    }
}

// Between requests a connection may rest as long as it likes; a slow sender that keeps sending
// is not stalled. The request timeout is long against the sender's pauses, so a sender that a
// loaded machine holds back for a while still counts as one that keeps sending.
TEST(Server, IdleConnectionsAndSlowSendersStay) {
    auto settings = loopbackSettings();
    // One second. The idle pause below lasts 3 s, and the body bytes come 100 ms apart.
    settings.requestTimeout = 1s;
    Server server(settings);
    server.router().get("/hello", [](const Request &) { return Response::text(200, "hello"); });
    server.router().add("POST", "/echo", [](const Request &q, Responder done) {
        done(Response::text(200, q.body));
    });
    server.start();
    test::RawConnection idle(server.port());
    ASSERT_TRUE(idle.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(idle.readUntil("hello").ends_with("hello"));
    // Three times the timeout with no request open. The connection must survive it, as the next
    // request shows.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + 3 * settings.requestTimeout);
    // Pauses of a tenth of the timeout, for twice the timeout in all.
    std::string body(20, 'b');
    ASSERT_TRUE(idle.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 20\r\n\r\n"));
    // Twenty bytes at 100 ms each take 2 s, twice the timeout, and the echo still comes back. So a
    // request that keeps receiving bytes is not cut off at 1 s.
    for (char ch : body) {
        std::this_thread::sleep_for(settings.requestTimeout / 10);
        ASSERT_TRUE(idle.send(std::string(1, ch)));
    }
    EXPECT_TRUE(idle.readUntil("\r\n\r\n" + body).ends_with("\r\n\r\n" + body));
}

TEST(Server, BodiesInFlightShareOneBudgetAcrossConnectionsAndServers) {
    // One 1 MiB budget is shared by both servers through the settings.
    auto budget = std::make_shared<BodyBudget>(1024 * 1024);
    auto settings = loopbackSettings();
    settings.bodyBudget = budget;
    Server first(settings), second(settings);
    // Holds the Responders of /keep requests until the test answers them. heldMutex guards it,
    // since the handler and the test both use it.
    std::vector<Responder> held;
    std::mutex heldMutex;
    for (Server *server : {&first, &second}) {
        server->router().add("POST", "/echo", [](const Request &q, Responder done) {
            done(Response::text(200, std::to_string(q.body.size())));
        });
        // A handler that keeps its request (and so its body) until told to answer.
        server->router().add("POST", "/keep", [&](const Request &, Responder done) {
            std::lock_guard lock(heldMutex);
            held.push_back(std::move(done));
        });
        server->start();
    }
    auto post = [](const std::string &path, size_t length) {
        return "POST " + path +
               " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    // Two such bodies make 1200 KiB, over the 1024 KiB budget. So while one is parked, any other
    // of the same length is refused.
    const size_t kParked = 600 * 1024;
    {
        // A client parks a body after a few bytes: its whole length is held from the headers on.
        test::RawConnection parked(first.port());
        // The request announces 600 KiB and sends 3 bytes. inUse reaching kParked shows that the
        // whole announced length is reserved, not only the bytes received.
        ASSERT_TRUE(parked.send(post("/echo", kParked) + "abc"));
        ASSERT_TRUE(test::waitUntil([&] { return budget->inUse() == kParked; }));

        test::SaidLines said;
        struct Case {
            const char *name;
            uint16_t port;
            std::string request;
        };
        // Ten 64 KiB chunks make 640 KiB, more than the 424 KiB left (1024 − 600).
        std::string chunked =
            "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 10; ++i)
            chunked += "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
        chunked += "0\r\n\r\n";
        const Case cases[] = {
            {"announced length, same server", first.port(),
             post("/echo", kParked) + std::string(kParked, 'x')},
            {"announced length, other server", second.port(),
             post("/echo", kParked) + std::string(kParked, 'x')},
            {"chunked", second.port(), chunked},
        };
        // Every case gets a 503 with retry-after: 1. This holds on the parked server and the other
        // one alike, and for the chunked body too.
        for (const Case &c : cases) {
            std::string answer = test::rawExchange(c.port, c.request);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 503 ")) << c.name << "\n" << answer;
            EXPECT_NE(answer.find("retry-after: 1\r\n"), std::string::npos) << c.name;
        }
        EXPECT_TRUE(said.containsText("refused with 503"));
        // Refused bodies hold no share afterwards, so only the parked body is counted.
        EXPECT_EQ(budget->inUse(), kParked);
        // Within what is left, bodies still pass.
        EXPECT_TRUE(test::rawExchange(second.port(), post("/echo", 1000) + std::string(1000, 'y'))
                        .ends_with("\r\n\r\n1000"));
    }
    // The parked client leaves: its share comes back.
    ASSERT_TRUE(test::waitUntil([&] { return budget->inUse() == 0; }));

    // A handler that still holds its request holds the body's share with it.
    test::RawConnection keeper(first.port());
    // The whole body is sent and /keep holds its Responder. Once held has one entry, the request
    // is with the handler.
    ASSERT_TRUE(keeper.send(post("/keep", kParked) + std::string(kParked, 'k')));
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(heldMutex);
        return held.size() == 1;
    }));
    // The share stays reserved while the handler holds the request, although the body arrived in
    // full.
    EXPECT_EQ(budget->inUse(), kParked);
    EXPECT_TRUE(test::rawExchange(first.port(), post("/echo", kParked) + std::string(kParked, 'x'))
                    .starts_with("HTTP/1.1 503 "));
    {
        std::lock_guard lock(heldMutex);
        // Answering and dropping the Responder ends the request. Then the share drops back to 0,
        // and a 600 KiB body fits again.
        held.front().send(Response::text(200, "kept"));
        held.clear();
    }
    EXPECT_TRUE(keeper.readUntil("kept").ends_with("kept"));
    ASSERT_TRUE(test::waitUntil([&] { return budget->inUse() == 0; }));
    EXPECT_TRUE(test::rawExchange(first.port(), post("/echo", kParked) + std::string(kParked, 'x'))
                    .ends_with("\r\n\r\n" + std::to_string(kParked)));
}

TEST(Server, LargeBodiesAndMiddlewareEditsReachTheClientWhole) {
    Server server(loopbackSettings());
    // 3 MiB plus 17 bytes of a 23-letter cycle, so a lost, repeated or shifted piece changes the
    // bytes compared.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 23);
    // The middleware answers /private itself with 403, though no route exists for it. Other
    // requests go on to next with a Responder wrapped by then, which sets x-seen on each response.
    server.use([](const Request &q, Responder done, const Handler &next) {
        if (q.path == "/private") {
            done(Response::text(403, "no"));
            return;
        }
        next(q, done.then([](Response &r) { r.setHeader("x-seen", "yes"); }));
    });
    server.router().get("/big", [&](const Request &) { return Response::text(200, big); });
    server.start();
    // "-D -" writes the response headers ahead of the body in curl's output, so one string holds
    // both.
    auto result = test::runProgram(
        "curl",
        {"-sS", "-D", "-",
         QString::fromStdString("http://127.0.0.1:" + std::to_string(server.port()) + "/big")});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("x-seen: yes\r\n"), std::string::npos);
    // The body must arrive whole after the middleware's edit.
    EXPECT_TRUE(result.out.ends_with("\r\n\r\n" + big));
    EXPECT_TRUE(get(server.port(), "/private").starts_with("HTTP/1.1 403 "));
}

namespace {

// A client with a small receive window that reads an answer a piece at a time, over TLS (any
// certificate) or not.
class WindowedClient {
public:
    // The 16 KiB receive buffer is set before connect, so it bounds the window from the start of
    // the connection.
    WindowedClient(uint16_t port, bool tls) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int window = 16 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        // SO_RCVTIMEO makes a stalled recv fail after 20 s, which read() treats like a close.
        timeval wait = {20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On failure ok_ stays false, and fetchWhole returns an empty string.
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
            return;
        if (tls) {
            ctx_ = ::SSL_CTX_new(::TLS_client_method());
            ssl_ = ::SSL_new(ctx_);
            ::SSL_set_fd(ssl_, fd_);
            if (::SSL_connect(ssl_) != 1)
                return;
        }
        ok_ = true;
    }
    ~WindowedClient() {
        if (ssl_)
            ::SSL_free(ssl_);
        if (ctx_)
            ::SSL_CTX_free(ctx_);
        ::close(fd_);
    }
    bool ok() const { return ok_; }
    bool send(const std::string &bytes) {
        if (ssl_)
            return ::SSL_write(ssl_, bytes.data(), int(bytes.size())) == int(bytes.size());
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Reads until at least `atLeast` bytes came in all, or the server ended the connection.
    void read(size_t atLeast = SIZE_MAX) {
        char chunk[16 * 1024];
        while (received.size() < atLeast) {
            // SSL_read and recv both give 0 or less at the end or on an error, and either one
            // stops the loop.
            long n = ssl_ ? ::SSL_read(ssl_, chunk, sizeof chunk)
                          : long(::recv(fd_, chunk, sizeof chunk, 0));
            if (n <= 0)
                return;
            received.append(chunk, size_t(n));
        }
    }
    std::string received;

private:
    int fd_ = -1;
    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
    bool ok_ = false;
};

// One GET with "connection: close" read whole; empty when the connection failed.
std::string fetchWhole(uint16_t port, bool tls, const std::string &path) {
    WindowedClient client(port, tls);
    if (!client.ok() ||
        !client.send("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"))
        return {};
    client.read();
    return client.received;
}

// The first `size` bytes of the file at `path` as the body of a 200.
Response fileAnswer(const std::string &path, size_t size) {
    Response r(200);
    // FileBody gets the descriptor, offset 0 and the given size. The announced length is that
    // size, not the file's size when it is sent, and the shrink test relies on this.
    r.file =
        std::make_shared<FileBody>(::open(path.c_str(), O_RDONLY | O_CLOEXEC), 0, uint64_t(size));
    return r;
}

} // namespace

TEST(Server, AFileThatShrinksWhileItIsSentEndsItsAnswerShortAndNothingElse) {
    TlsMaterial m;
    QTemporaryDir dir;
    const std::string path = dir.filePath("big").toStdString();
    // Far beyond what the socket buffers hold, so most of the file is still to be read when it
    // shrinks. No zero bytes: a page of zeros sent in place of one that is gone would show. Cut
    // at a page boundary, and inside the file's last page, where the rest of the page reads as
    // zeros without a fault when the file is mapped.
    constexpr size_t kSize = 16 * 1024 * 1024;
    // Bytes run from 1 to 255 and are never 0. The i / 4093 term shifts the pattern every 4093
    // bytes, so pages at different offsets differ.
    std::string content(kSize, '\0');
    for (size_t i = 0; i < kSize; ++i)
        content[i] = char(1 + (i * 7 + i / 4093) % 255);

    for (auto [tls, cut] :
         {std::pair{false, size_t(8 * 1024 * 1024)}, std::pair{true, size_t(8 * 1024 * 1024)},
          std::pair{true, kSize - 100}}) {
        SCOPED_TRACE(std::string(tls ? "https" : "http") + " cut at " + std::to_string(cut));
        test::writeFile(QString::fromStdString(path), content);
        Server server(loopbackSettings());
        server.router().get("/big", [&](const Request &) { return fileAnswer(path, kSize); });
        server.router().get("/hello", [](const Request &) { return Response::text(200, "hello"); });
        if (tls)
            server.enableTls({m.certificate, m.key});
        server.start();

        // A full fetch first shows the file goes out whole when nothing changes it.
        EXPECT_TRUE(fetchWhole(server.port(), tls, "/big").ends_with("\r\n\r\n" + content))
            << "the file unchanged";

        WindowedClient client(server.port(), tls);
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(client.send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
        // At least 64 KiB is read, so the answer is under way. Then the file is cut while most of
        // it is still unsent.
        client.read(64 * 1024);
        ASSERT_EQ(::truncate(path.c_str(), off_t(cut)), 0);
        client.read();

        size_t headEnd = client.received.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos);
        // The head went out before the cut, so it still announces 16777216, the full kSize.
        EXPECT_NE(client.received.find("content-length: 16777216\r\n"), std::string::npos);
        std::string_view body = std::string_view(client.received).substr(headEnd + 4);
        // The body holds at least the 64 KiB read before the cut, less the head.
        EXPECT_GE(body.size(), 64u * 1024 - (headEnd + 4));
        EXPECT_LE(body.size(), cut) << "nothing past the new end";
        // Every byte that arrived matches the file's original prefix, so no zeros took the place
        // of data that vanished.
        EXPECT_TRUE(body == std::string_view(content).substr(0, body.size()))
            << "what arrived is the file as it was";

        // The next request on a new connection is answered normally.
        std::string next = fetchWhole(server.port(), tls, "/hello");
        EXPECT_TRUE(next.ends_with("\r\n\r\nhello")) << next;
    }
}

TEST(Server, FilesAnsweredOneAfterAnotherOnOneConnectionArriveEachWhole) {
    // Over TLS the pieces of each file pass through a buffer the next file reuses: a shorter
    // file or a range that starts inside a page must not carry bytes of the one before.
    TlsMaterial m;
    QTemporaryDir dir;
    struct Part {
        std::string path;
        std::string content;
    };
    std::vector<Part> parts;
    // A 300 KiB file and a shorter 70 KiB one, made with multipliers 3 and 4. Leftover bytes of
    // the first would not match the second.
    for (size_t size : {300u * 1024 + 11, 70u * 1024 + 5}) {
        Part p{dir.filePath(QString::number(size)).toStdString(), std::string(size, '\0')};
        for (size_t i = 0; i < size; ++i)
            p.content[i] = char(1 + (i * (parts.size() + 3) + i / 4091) % 251);
        test::writeFile(QString::fromStdString(p.path), p.content);
        parts.push_back(std::move(p));
    }
    // An odd offset, so the range never starts on a page boundary, and a length that is no round
    // number either.
    constexpr uint64_t kRangeAt = 65 * 1024 + 3, kRangeLength = 128 * 1024 + 9;
    const std::vector<std::string> bodies = {parts[0].content, parts[1].content,
                                             parts[0].content.substr(kRangeAt, kRangeLength)};

    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        Server server(loopbackSettings());
        server.router().get("/0", [&](const Request &) {
            return fileAnswer(parts[0].path, parts[0].content.size());
        });
        server.router().get("/1", [&](const Request &) {
            return fileAnswer(parts[1].path, parts[1].content.size());
        });
        server.router().get("/range", [&](const Request &) {
            Response r(206);
            r.file = std::make_shared<FileBody>(::open(parts[0].path.c_str(), O_RDONLY | O_CLOEXEC),
                                                kRangeAt, kRangeLength);
            return r;
        });
        if (tls)
            server.enableTls({m.certificate, m.key});
        server.start();

        WindowedClient client(server.port(), tls);
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(
            client.send("GET /0 HTTP/1.1\r\nHost: x\r\n\r\nGET /1 HTTP/1.1\r\nHost: x\r\n\r\n"
                        "GET /range HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        // All three answers come on one connection, read until the close that the last request
        // asked for.
        client.read();
        std::string_view rest = client.received;
        // Walks the stream answer by answer: the head, its announced length, then exactly that
        // many body bytes.
        for (const std::string &body : bodies) {
            size_t headEnd = rest.find("\r\n\r\n");
            ASSERT_NE(headEnd, std::string_view::npos);
            std::string length = "content-length: " + std::to_string(body.size()) + "\r\n";
            EXPECT_NE(rest.substr(0, headEnd + 2).find(length), std::string_view::npos)
                << rest.substr(0, headEnd);
            rest.remove_prefix(headEnd + 4);
            ASSERT_GE(rest.size(), body.size());
            EXPECT_TRUE(rest.substr(0, body.size()) == body) << body.size() << " bytes";
            rest.remove_prefix(body.size());
        }
        // Nothing may follow the third answer.
        EXPECT_TRUE(rest.empty()) << rest.size() << " bytes past the last answer";
    }
}

TEST(Server, AFileThatCannotBeMappedIsSentAllTheSame) {
    // A device that reads as zeros and cannot be mapped, as files on some network and user-space
    // file systems cannot.
    TlsMaterial m;
    constexpr size_t kSize = 3 * 1024 * 1024 + 7;
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        Server server(loopbackSettings());
        // fileAnswer opens /dev/full, and the length comes from kSize.
        server.router().get("/zeros",
                            [](const Request &) { return fileAnswer("/dev/full", kSize); });
        if (tls)
            server.enableTls({m.certificate, m.key});
        server.start();
        std::string got = fetchWhole(server.port(), tls, "/zeros");
        // All 3 MiB plus 7 bytes of zeros must arrive, over TLS as over plain TCP.
        EXPECT_TRUE(got.ends_with("\r\n\r\n" + std::string(kSize, '\0'))) << got.size() << " bytes";
    }
}

TEST(Server, AFileChangedBetweenAnswersIsSentAsItIsThen) {
    // Over TLS a loop keeps the files it sent last mapped: each answer must carry the file as it
    // is when asked for, whichever way it changed since the loop last sent it.
    TlsMaterial m;
    QTemporaryDir dir;
    const std::string path = dir.filePath("f").toStdString();
    const std::string spare = dir.filePath("g").toStdString();
    // Patterns differ by seed, so any byte of an earlier content in place of the current one would
    // show.
    auto pattern = [](size_t size, int seed) {
        std::string s(size, '\0');
        for (size_t i = 0; i < size; ++i)
            s[i] = char(1 + (i * size_t(seed) + i / 4093) % 251);
        return s;
    };
    // flags picks the change. 0 overwrites in place and keeps the size, O_APPEND adds at the end,
    // and O_TRUNC empties the file first.
    auto put = [](const std::string &to, const std::string &bytes, int flags) {
        int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    std::string now = pattern(300 * 1024 + 7, 3);
    ASSERT_TRUE(put(path, now, O_TRUNC));
    struct Change {
        const char *name;
        std::function<bool()> apply;
    };
    // Each change first updates now to what the file will hold. The last one writes another file
    // and renames it over path, so path then names a different file.
    const Change changes[] = {
        {"rewritten in place, same size",
         [&] {
             now = pattern(now.size(), 5);
             return put(path, now, 0);
         }},
        {"grown at its end",
         [&] {
             std::string more = pattern(90 * 1024 + 1, 7);
             now += more;
             return put(path, more, O_APPEND);
         }},
        {"cut shorter and rewritten",
         [&] {
             now = pattern(120 * 1024 + 3, 11);
             return put(path, now, O_TRUNC);
         }},
        {"replaced by another file",
         [&] {
             now = pattern(now.size() + 4096, 13);
             return put(spare, now, O_TRUNC) && ::rename(spare.c_str(), path.c_str()) == 0;
         }},
    };

    ServerSettings settings = loopbackSettings();
    settings.eventLoops = 1; // every answer from the same loop
    Server server(settings);
    server.router().get("/f", [&](const Request &) {
        // The file is opened and measured on each request, so the answer's length is its size at
        // that moment.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st = {};
        ::fstat(fd, &st);
        Response r(200);
        r.file = std::make_shared<FileBody>(fd, 0, uint64_t(st.st_size));
        return r;
    });
    server.enableTls({m.certificate, m.key});
    server.start();

    EXPECT_TRUE(fetchWhole(server.port(), true, "/f").ends_with("\r\n\r\n" + now)) << "first";
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_TRUE(change.apply());
        std::string got = fetchWhole(server.port(), true, "/f");
        EXPECT_NE(got.find("content-length: " + std::to_string(now.size()) + "\r\n"),
                  std::string::npos);
        EXPECT_TRUE(got.ends_with("\r\n\r\n" + now)) << got.size() << " bytes";
    }
}
