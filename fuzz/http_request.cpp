// Sends the input as raw bytes to a running server on 127.0.0.1 (static files, a body echo, a
// route with a parameter) and reads until the server closes. Exercises request parsing, the
// limits, pipelining, percent-decoding, routing and the range and conditional headers of the
// static files. The server must answer or close; a crash, a leak or a hang is a finding.

#include "platform/http/Server.h"
#include "platform/http/StaticFiles.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

vv::http::Server &server() {
    static vv::http::Server *instance = [] {
        namespace fs = std::filesystem;
        char tmpl[] = "/tmp/vv-fuzz-http-XXXXXX";
        fs::path root = ::mkdtemp(tmpl);
        fs::create_directories(root / "img");
        std::ofstream(root / "index.html") << "<h1>home</h1>";
        std::ofstream(root / "img" / "a.png") << std::string(100000, 'p');
        vv::http::ServerSettings settings;
        settings.host = "127.0.0.1";
        settings.eventLoops = 1;
        settings.maxBodySize = 64 * 1024;
        settings.logLevel = vv::http::LogLevel::Critical;
        auto *s = new vv::http::Server(settings);
        auto files = std::make_shared<const vv::http::StaticFiles>(root.string());
        s->router().setNotFound(vv::http::StaticFiles::handler(files));
        s->router().add("POST", "/echo", [](const vv::http::Request &q, vv::http::Responder r) {
            r(vv::http::Response::text(200, q.body));
        });
        s->router().get("/items/:id", [](const vv::http::Request &q) {
            return vv::http::Response::text(200, std::string(q.param("id")));
        });
        s->start();
        return s;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    uint16_t port = server().port();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        std::abort(); // the server stopped listening
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            std::abort(); // neither an answer nor a close: the connection hangs
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
    }
    ::close(fd);
    return 0;
}
