// The file server against curl, ncat and raw sockets on 127.0.0.1.
#include "server/FileServer.h"
#include "platform/paths/Paths.h"
#include "server/Certificates.h"
#include "server/InterfaceAddresses.h"
#include "support/Loopback.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vv;
using namespace std::chrono_literals;

namespace {

// Fills n bytes with (i * 7 + i / 251) & 0xff. The i / 251 term shifts the pattern every 251
// bytes, so it does not repeat every 256 as (i * 7) & 0xff alone would, and a misplaced chunk
// shows as different bytes. For example, i = 1 gives 7, and i = 251 gives (1757 + 1) & 0xff = 222.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 251) & 0xff);
    return s;
}

struct Project {
    QTemporaryDir dir;
    QString root;
    std::string big = pattern(3 * 1024 * 1024 + 5);
    Project() {
        QDir(dir.path()).mkpath("site/img");
        QDir(dir.path()).mkpath("site/sub");
        QDir(dir.path()).mkpath("outside");
        root = dir.filePath("site");
        test::writeFile(root + "/index.html", "<h1>home</h1>");
        test::writeFile(root + "/notes.txt", "some notes");
        // A file named like the status route, so a test would notice if the route lost to it.
        test::writeFile(root + "/status", "a file named status");
        // A name with ".." inside it, which the path rule refuses.
        test::writeFile(root + "/img/a..b.png", "png");
        test::writeFile(root + "/img/pic.png", "\x89PNG");
        test::writeFile(root + "/sub/model.glb", "glTF");
        test::writeFile(root + "/big.bin", big);
        test::writeFile(dir.filePath("outside/secret.txt"), "secret");
        QFile::link(dir.filePath("outside/secret.txt"), root + "/escape.txt");
        QFile::link(dir.filePath("outside"), root + "/escape-dir");
        QFile::link(root + "/notes.txt", root + "/inside-link.txt");
        // A relative link, resolved from img/ to the root's notes.txt.
        QFile::link("../notes.txt", root + "/img/relative-link.txt");
    }
};

// code is the status printed by curl's -w option, as text such as "200".
struct Curl {
    int exitCode;
    std::string code;
    std::string headers;
    std::string body;
};

// -sS hides progress but keeps errors, -m 20 caps the run at 20 seconds, -D and -o write the
// headers and body into the temporary folder, and -w prints the status code to standard output.
// extra goes before the URL. The folder is removed on return, after both files have been read.
Curl curl(const std::string &url, QStringList extra = {}) {
    QTemporaryDir dir;
    QStringList args = {
        "-sS", "-m", "20", "-D", dir.filePath("h"), "-o", dir.filePath("b"), "-w", "%{http_code}"};
    args << extra << QString::fromStdString(url);
    auto r = test::runProgram("curl", args);
    return {r.exitCode, r.out, test::readFile(dir.filePath("h")),
            test::readFile(dir.filePath("b"))};
}

std::string headerValue(const std::string &headers, const std::string &name) {
    // Matches "name: value" at the start of any line without regard to case and keeps the first
    // match. An absent header gives an empty string, which the tests use to mean "not sent". name
    // is placed in the pattern as is.
    QRegularExpression re(QString::fromStdString("(?im)^" + name + ": ([^\\r\\n]*)"));
    auto m = re.match(QString::fromStdString(headers));
    return m.hasMatch() ? m.captured(1).toStdString() : std::string();
}

// Each test gets a fresh Project and a free loopback port; the server exists only once startPlain
// or the test itself creates it.
struct FileServerTest : ::testing::Test {
    Project project;
    uint16_t port = test::freeLoopbackPort();
    std::unique_ptr<FileServer> server;

    // false selects plain HTTP. The tests wait for isRunning before connecting, because the server
    // may not be listening yet when start returns.
    void startPlain() {
        server = std::make_unique<FileServer>(project.root, "127.0.0.1", port, false);
        server->setEventLoops(2);
        server->start();
        ASSERT_TRUE(test::waitUntil([&] { return server->isRunning(); }));
    }
    std::string url(const std::string &path, const char *scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
    }
};

} // namespace

// "/" serves index.html, the query is ignored, and the content type follows the extension. Links
// that resolve inside the root are served. A directory, or a file path with a trailing slash,
// gives 404.
TEST_F(FileServerTest, StatusIndexFilesAndMissingFiles) {
    startPlain();
    Curl status = curl(url("/status"));
    EXPECT_EQ(status.code, "200");
    EXPECT_TRUE(QRegularExpression("^is running at \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromStdString(status.body))
                    .hasMatch())
        << status.body;
    EXPECT_EQ(headerValue(status.headers, "content-type"), "text/plain; charset=utf-8");

    struct Case {
        std::string path;
        std::string code;
        std::string body;
        std::string type;
    };
    const Case cases[] = {
        {"/", "200", "<h1>home</h1>", "text/html; charset=utf-8"},
        {"/index.html", "200", "<h1>home</h1>", "text/html; charset=utf-8"},
        {"/notes.txt", "200", "some notes", "text/plain; charset=utf-8"},
        {"/notes.txt?v=2", "200", "some notes", "text/plain; charset=utf-8"},
        {"/img/pic.png", "200", "\x89PNG", "image/png"},
        {"/sub/model.glb", "200", "glTF", "model/gltf-binary"},
        {"/img/relative-link.txt", "200", "some notes", "text/plain; charset=utf-8"},
        {"/inside-link.txt", "200", "some notes", "text/plain; charset=utf-8"},
        {"/sub/", "404", "", ""},
        {"/missing.txt", "404", "", ""},
        {"/notes.txt/", "404", "", ""},
    };
    for (const auto &c : cases) {
        Curl r = curl(url(c.path));
        SCOPED_TRACE(c.path);
        EXPECT_EQ(r.code, c.code);
        // Every answer, 404 included, carries the server name, a date and a content-length equal
        // to the body received.
        EXPECT_EQ(headerValue(r.headers, "server"), "Velto Vavoziri");
        EXPECT_FALSE(headerValue(r.headers, "date").empty());
        EXPECT_EQ(headerValue(r.headers, "content-length"), std::to_string(r.body.size()));
        if (c.code == "200") {
            EXPECT_EQ(r.body, c.body);
            EXPECT_EQ(headerValue(r.headers, "content-type"), c.type);
            EXPECT_FALSE(headerValue(r.headers, "etag").empty());
            EXPECT_FALSE(headerValue(r.headers, "last-modified").empty());
        }
    }
}

// Raw requests are used so the target reaches the server exactly as written; curl would merge
// "/img/../" itself before sending.
TEST_F(FileServerTest, PathsNeverLeaveTheFolder) {
    startPlain();
    struct Case {
        std::string target;
        std::string status;
    };
    // Dot segments, plain or percent-encoded, and a NUL give 400. Links that lead out of the root
    // give 404, as if the file were missing. "//etc/passwd" stays under the root and gives 404.
    const Case cases[] = {
        {"/img/../notes.txt", "400"},
        {"/../outside/secret.txt", "400"},
        {"/%2e%2e/outside/secret.txt", "400"},
        {"/img/%2E%2E/%2E%2E/outside/secret.txt", "400"},
        {"/img/a..b.png", "400"}, // ".." inside a name is refused as well
        {"/escape.txt", "404"},   // a symlink to a file outside
        {"/escape-dir/secret.txt", "404"},
        {"//etc/passwd", "404"},
        {"/%00", "400"},
    };
    for (const auto &c : cases) {
        std::string answer = test::rawExchange(
            port, "GET " + c.target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + " ")) << c.target << "\n" << answer;
        // Neither the secret's text nor a system password line may appear in any answer, whatever
        // its status.
        EXPECT_EQ(answer.find("secret"), std::string::npos);
        EXPECT_EQ(answer.find("root:"), std::string::npos);
    }
}

TEST_F(FileServerTest, RangesConditionalsHeadAndLargeFiles) {
    startPlain();
    Curl full = curl(url("/notes.txt"));
    std::string etag = headerValue(full.headers, "etag");
    std::string modified = headerValue(full.headers, "last-modified");
    ASSERT_FALSE(etag.empty());

    struct Case {
        QStringList args;
        std::string code;
        std::string body;
        std::string contentRange;
    };
    const Case cases[] = {
        {{"-r", "0-3"}, "206", "some", "bytes 0-3/10"},
        {{"-r", "5-"}, "206", "notes", "bytes 5-9/10"},
        {{"-r", "-3"}, "206", "tes", "bytes 7-9/10"},
        {{"-r", "8-100"}, "206", "es", "bytes 8-9/10"},
        {{"-r", "10-"}, "416", "Range Not Satisfiable", "bytes */10"},
        {{"-r", "0-1,4-5"}, "200", "some notes", ""}, // several ranges: the whole file
        {{"-H", QString::fromStdString("If-None-Match: " + etag)}, "304", "", ""},
        {{"-H", "If-None-Match: \"other\""}, "200", "some notes", ""},
        {{"-H", QString::fromStdString("If-Modified-Since: " + modified)}, "304", "", ""},
        {{"-H", "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT"}, "200", "some notes", ""},
        {{"-r", "0-3", "-H", "If-Range: \"stale\""}, "200", "some notes", ""},
        {{"-r", "0-3", "-H", QString::fromStdString("If-Range: " + etag)},
         "206",
         "some",
         "bytes 0-3/10"},
    };
    for (const auto &c : cases) {
        Curl r = curl(url("/notes.txt"), c.args);
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(headerValue(r.headers, "content-range"), c.contentRange);
    }

    // HEAD gives the headers of a GET, content-length 10 included, and ends at the blank line with
    // no body.
    std::string head =
        test::rawExchange(port, "HEAD /notes.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_NE(head.find("content-length: 10\r\n"), std::string::npos);
    EXPECT_TRUE(head.ends_with("\r\n\r\n"));

    Curl big = curl(url("/big.bin"));
    EXPECT_EQ(big.code, "200");
    // Compared inside EXPECT_TRUE so a failure does not print megabytes of bytes; the range takes
    // one million bytes from inside the file.
    EXPECT_TRUE(big.body == project.big) << "large files arrive whole";
    Curl part = curl(url("/big.bin"), {"-r", "1000000-1999999"});
    EXPECT_EQ(part.code, "206");
    EXPECT_TRUE(part.body == project.big.substr(1000000, 1000000));
}

TEST_F(FileServerTest, ClientsThatDropALargeDownloadEndOnlyTheirOwnConnection) {
    startPlain();
    // The file leaves through the kernel's file-to-socket copy, which has no way to say "no
    // signal": a client that goes away mid-file must cost that connection and nothing more.
    for (int i = 0; i < 20; ++i) {
        // Each of the twenty rounds must still start with a 200 status line, and a normal request
        // afterwards must still be answered.
        std::string got =
            test::abandonDownload(port, "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n", 8 * 1024);
        ASSERT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << i;
    }
    Curl after = curl(url("/notes.txt"));
    EXPECT_EQ(after.code, "200");
    EXPECT_EQ(after.body, "some notes");
}

// The connection is opened before the shortage, while a descriptor is still free to accept it; its
// first request proves it is served normally.
TEST_F(FileServerTest, WithoutFreeDescriptorsAFileThatExistsIsBusyNotMissing) {
    startPlain();
    test::RawConnection conn(port); // accepted while descriptors are still free
    ASSERT_TRUE(conn.connected());
    auto count = [](const std::string &text, const std::string &part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    // Reads until `part` has come `n` times in all.
    auto awaitCount = [&](const std::string &part, size_t n) {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + test::hangDeadline;
        while (count(got, part) < n && std::chrono::steady_clock::now() < until)
            got = conn.readUntil("\x01", 100ms);
        return got;
    };
    ASSERT_TRUE(conn.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(count(awaitCount("some notes", 1), "some notes"), 1u);

    test::SaidLines said;
    std::string answers;
    {
        // The shortage lasts only for this block; after it, the same connection must serve the
        // file again.
        test::DescriptorShortage shortage;
        ASSERT_TRUE(shortage.active());
        conn.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                  "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
                  "GET /img/pic.png HTTP/1.1\r\nHost: x\r\n\r\n"
                  "HEAD /big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
        answers = awaitCount("HTTP/1.1 ", 5);
    }
    // Each of the four requests, for files that exist, gets 503 with retry-after: 1 and none gets
    // 404. The whole burst prints a single line naming the first path, and nothing else.
    EXPECT_EQ(count(answers, "HTTP/1.1 503 Service Unavailable\r\n"), 4u) << answers;
    EXPECT_EQ(count(answers, "retry-after: 1\r\n"), 4u);
    EXPECT_EQ(count(answers, "HTTP/1.1 404 "), 0u) << answers;
    int lines = 0;
    for (const std::string &line : said.lines())
        lines += line.starts_with("Out of file descriptors: answered 503 for /notes.txt");
    EXPECT_EQ(lines, 1) << "one line for the burst";
    EXPECT_EQ(said.lines().size(), 1u);

    conn.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(count(awaitCount("some notes", 2), "some notes"), 2u);
}

TEST_F(FileServerTest, BodiesOverTwoMegabytesAreRefusedAndPipelinedRequestsComeBackInOrder) {
    startPlain();
    QTemporaryDir dir;
    // 3,000,000 bytes, over the two-megabyte limit, is refused with 413 and still carries the
    // server header.
    test::writeFile(dir.filePath("upload"), std::string(3 * 1000 * 1000, 'u'));
    Curl refused = curl(url("/run/scan"), {"--data-binary", "@" + dir.filePath("upload"), "-H",
                                           "Content-Type: multipart/form-data; boundary=x"});
    EXPECT_EQ(refused.code, "413");
    EXPECT_EQ(headerValue(refused.headers, "server"), "Velto Vavoziri");

    // Four pipelined requests on one connection; only the last asks to close, so ncat ends once
    // the server has answered all four. The answers must come back in the order sent.
    std::string requests = "GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                           "GET /status HTTP/1.1\r\nHost: x\r\n\r\n"
                           "GET /missing HTTP/1.1\r\nHost: x\r\n\r\n"
                           "GET /index.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    auto ncat = test::runProgram("ncat", {"127.0.0.1", QString::number(port)}, requests);
    ASSERT_EQ(ncat.exitCode, 0) << ncat.err;
    size_t a = ncat.out.find("some notes"), b = ncat.out.find("is running at"),
           c = ncat.out.find("404 Not Found"), d = ncat.out.find("<h1>home</h1>");
    ASSERT_NE(d, std::string::npos) << ncat.out;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
}

// Repeated starts must print "start server" only once, and the port must stay taken. stop must go
// back to Idle and free the port at once, even with an idle client still connected; a second stop
// must be harmless. A later start must serve again.
TEST_F(FileServerTest, StartTwiceMakesOneServerAndStopFreesThePortAtOnce) {
    test::SaidLines said;
    server = std::make_unique<FileServer>(project.root, "127.0.0.1", port, false);
    server->start();
    server->start();
    ASSERT_TRUE(test::waitUntil([&] { return server->isRunning(); }));
    server->start();
    test::processEventsUntil(std::chrono::steady_clock::now() + 100ms); // no second start comes
    int starts = 0;
    for (const auto &l : said.lines())
        starts += l == "start server";
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(isPortAvailable(port, "127.0.0.1"));

    // A client that keeps its connection open does not hold the stop up.
    test::RawConnection idle(port);
    ASSERT_TRUE(idle.connected());
    server->stop();
    EXPECT_EQ(server->state(), FileServer::State::Idle);
    EXPECT_TRUE(isPortAvailable(port, "127.0.0.1"));
    server->stop(); // safe when nothing runs

    server->start();
    ASSERT_TRUE(test::waitUntil([&] { return server->isRunning(); }));
    EXPECT_EQ(curl(url("/notes.txt")).body, "some notes");

    // A stop right after a start leaves nothing listening, however the start work was timed.
    server->stop();
    // Five start and stop pairs, then 200 ms of events, must still leave the server Idle and the
    // port free.
    for (int i = 0; i < 5; ++i) {
        server->start();
        server->stop();
    }
    test::processEventsUntil(std::chrono::steady_clock::now() + 200ms); // no late start comes
    EXPECT_EQ(server->state(), FileServer::State::Idle);
    EXPECT_TRUE(isPortAvailable(port, "127.0.0.1"));
    server.reset();
}

TEST_F(FileServerTest, AnEmptyHostFailsAndStaysFailedUntilStopped) {
    test::SaidLines said;
    server = std::make_unique<FileServer>(project.root, "", port, false);
    server->start();
    ASSERT_TRUE(test::waitUntil([&] { return server->state() == FileServer::State::Failed; }));
    EXPECT_TRUE(said.contains("start server"));
    EXPECT_TRUE(said.containsText("never listens on every address"));
    said.clear();
    server->start();
    test::processEventsUntil(std::chrono::steady_clock::now() + 100ms); // no second try comes
    EXPECT_TRUE(said.lines().empty());
    EXPECT_EQ(server->state(), FileServer::State::Failed);
    server->stop();
    EXPECT_EQ(server->state(), FileServer::State::Idle);

    FileServer wildcard(project.root, "0.0.0.0", port, false);
    wildcard.start();
    ASSERT_TRUE(test::waitUntil([&] { return wildcard.state() == FileServer::State::Failed; }));
}

TEST_F(FileServerTest, HttpsWithTheInstallationsAuthority) {
    // The local pair is deleted first, so a TLS start fails. It must print the file URL of the
    // missing local.crt, then a line naming it, and never reach "start server".
    QString folder = paths::tlsFolder();
    QFile::remove(QDir(folder).filePath("local.crt"));
    QFile::remove(QDir(folder).filePath("local.key"));
    {
        test::SaidLines said;
        FileServer missing(project.root, "127.0.0.1", port, true);
        missing.start();
        ASSERT_TRUE(test::waitUntil([&] { return missing.state() == FileServer::State::Failed; }));
        auto lines = said.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(lines[0].starts_with("file:///")) << lines[0];
        EXPECT_TRUE(lines[0].ends_with("/Velto%20Vavoziri/quarnelSSL/local.crt")) << lines[0];
        EXPECT_NE(lines[1].find("local.crt"), std::string::npos) << lines[1];
        EXPECT_FALSE(said.contains("start server"));
    }

    // Once the pair exists, curl must accept the certificate through veltoCA.crt. A plain HTTP
    // request to the TLS port must fail, and the large file must arrive whole.
    ASSERT_TRUE(Certificates::createLocalCertificate(folder, "127.0.0.1"));
    server = std::make_unique<FileServer>(project.root, "127.0.0.1", port, true);
    server->setEventLoops(2);
    server->start();
    ASSERT_TRUE(test::waitUntil([&] { return server->isRunning(); }));
    QString ca = QDir(folder).filePath("veltoCA.crt");

    Curl status = curl(url("/status", "https"), {"--cacert", ca});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(status.code, "200");
    EXPECT_TRUE(status.body.starts_with("is running at "));

    Curl plain = curl(url("/status"));
    EXPECT_NE(plain.exitCode, 0);

    Curl big = curl(url("/big.bin", "https"), {"--cacert", ca});
    EXPECT_EQ(big.exitCode, 0);
    EXPECT_TRUE(big.body == project.big) << "large files arrive whole over TLS";

    // openssl must negotiate ALPN http/1.1 and verify the certificate for 127.0.0.1.
    auto alpn = test::runProgram(
        "openssl",
        {"s_client", "-connect", QString::fromStdString("127.0.0.1:" + std::to_string(port)),
         "-alpn", "http/1.1", "-CAfile", ca, "-verify_ip", "127.0.0.1", "-ign_eof"},
        "GET /notes.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(alpn.out.find("ALPN protocol: http/1.1"), std::string::npos) << alpn.out;
    EXPECT_NE(alpn.out.find("Verify return code: 0 (ok)"), std::string::npos);
    EXPECT_NE(alpn.out.find("some notes"), std::string::npos);
}

TEST_F(FileServerTest, HttpsOnANewTlsFolderServesOnceTheRenewalHasWrittenThePair) {
    // The device link renews the pair off the main thread just before the window serves its
    // folder; the server must wait for that pair, not fail on files that are not there yet.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QDir(paths::tlsFolder()).removeRecursively();
        CertificateRenewals renewals;
        renewals.renew(paths::tlsFolder());
        FileServer https(project.root, "127.0.0.1", port, true, {}, renewals);
        https.setEventLoops(1);
        https.start();
        // Five rounds, each on a freshly deleted folder, give the renewal and the start different
        // timings; the start must then end in Running, never Failed.
        ASSERT_TRUE(test::waitUntil([&] { return https.state() != FileServer::State::Starting; }));
        ASSERT_EQ(https.state(), FileServer::State::Running);
        const QString folder = paths::tlsFolder();
        // The certificate served is the one on disk: the server read the renewed pair.
        auto served = test::runProgram(
            "openssl",
            {"s_client", "-connect", QString::fromStdString("127.0.0.1:" + std::to_string(port)),
             "-CAfile", QDir(folder).filePath("veltoCA.crt"), "-ign_eof"},
            "GET /notes.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_NE(served.out.find("Verify return code: 0 (ok)"), std::string::npos) << served.out;
        auto onDisk = test::readFile(QDir(folder).filePath("local.crt"));
        // The text between the first BEGIN and END markers in the openssl output is the served
        // certificate; local.crt must begin with it.
        auto pem = served.out.substr(served.out.find("-----BEGIN CERTIFICATE-----"));
        pem = pem.substr(0, pem.find("-----END CERTIFICATE-----"));
        EXPECT_TRUE(onDisk.starts_with(pem)) << pem;
        https.stop();
    }
}
