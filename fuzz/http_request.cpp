// Sends the input as raw bytes to a running server (static files, a body echo, a route with a
// parameter) over one end of a socketpair, then reads until the server closes. Exercises request
// parsing, the limits, pipelining, percent-decoding, routing and the range and conditional
// headers of the static files. The server must answer or close; a crash, a leak or a hang is a
// finding. A socketpair instead of a TCP connect per input: loopback ports in TIME_WAIT ran out
// after half a minute of fuzzing.

#include "platform/http/Server.h"
#include "platform/http/StaticFiles.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Neither progress nor a close for this long: the connection hangs.
constexpr int kStallMs = 5000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        std::abort();
    server().serve(fds[1]);
    const int fd = fds[0];
    // Writing and reading interleave: the server answers pipelined requests while the rest of
    // the input is still on its way, and stops reading while an answer cannot leave.
    std::size_t done = 0;
    bool shut = false;
    char buf[65536];
    for (;;) {
        if (done == size && !shut) {
            ::shutdown(fd, SHUT_WR);
            shut = true;
        }
        pollfd p{fd, short(POLLIN | (shut ? 0 : POLLOUT)), 0};
        const int ready = ::poll(&p, 1, kStallMs);
        if (ready < 0 && errno == EINTR)
            continue; // libFuzzer's time-out alarm
        if (ready <= 0)
            std::abort();
        if (p.revents & POLLOUT) {
            ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
            if (n > 0)
                done += std::size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                done = size; // the server closed its end early: read what it said
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
        }
    }
    ::close(fd);
    return 0;
}
