// Memory of the file server while many clients park large bodies: CLIENTS connections (default
// 200) each announce a body of the largest size the server takes (2 MiB) and send all of it but
// the last byte, then wait. Prints the server's resident memory before, with the clients parked
// and at its peak, how many bodies the server held and how many it refused (503), and the peak
// against the bound: the resident memory before, plus the body budget, plus the connections' own
// buffers.
//   bench_fileserver_parked [CLIENTS]
// Starts bench_fileserver_server (next to this program) on a free port of 127.0.0.1.
#include "platform/process/Signals.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kBody = 2 * 1024 * 1024;    // the file server's largest body
constexpr size_t kBudget = 64 * 1024 * 1024; // the server's body budget
constexpr size_t kPerConnection = 20 * 1024; // read buffer, parser and connection state

// Binds a socket to port 0 of the loopback address so the kernel picks a port, reads that port
// back with getsockname and closes the socket, leaving the port for the server to bind.
uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Connects while still blocking, then switches the socket to non-blocking for the poll loop; -1
// when nothing listens yet, which is how main waits for the server.
int connectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// VmRSS or VmHWM of a process in KiB.
long statusKb(pid_t pid, const char *field) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    size_t n = std::strlen(field);
    // Keeps the last line whose name equals `field` exactly (the ':' check rejects longer names
    // with the same start); atol skips the spaces and stops at " kB". -1 if no line matched.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

double mib(double kib) {
    return kib / 1024.0;
}

struct Client {
    int fd = -1;
    std::string out;
    size_t sent = 0;
    std::string in;
};

} // namespace

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    // A count that is not a number, or below 1, becomes 1.
    int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::string self(4096, '\0');
    // readlink does not add a terminator, so the string is cut to the length returned; the server
    // binary is looked for in this program's own folder.
    ssize_t len = ::readlink("/proc/self/exe", self.data(), self.size());
    self.resize(len > 0 ? size_t(len) : 0);
    std::string server = self.substr(0, self.rfind('/') + 1) + "bench_fileserver_server";
    char root[] = "/tmp/vv-bench-parked.XXXXXX";
    if (!::mkdtemp(root)) {
        std::perror("mkdtemp");
        return 1;
    }
    uint16_t port = freePort();
    std::string portText = std::to_string(port);
    pid_t pid = ::fork();
    // The child discards the server's standard output and runs it with the temporary root, the
    // chosen port and 2 event loops, without tls.
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(server.c_str(), server.c_str(), root, portText.c_str(), "2", nullptr);
        // Reached only if execl failed; _exit leaves the parent's buffers and exit handlers alone.
        _exit(127);
    }
    int probe = -1;
    // Up to 100 tries, 100 ms apart: about 10 seconds for the server to start listening.
    for (int i = 0; i < 100 && probe < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        probe = connectTo(port);
    }
    if (probe < 0) {
        std::fprintf(stderr, "the server did not start (%s)\n", server.c_str());
        ::kill(pid, SIGTERM);
        return 1;
    }
    ::close(probe);
    // Lets the server settle after the probe's connection before its baseline memory is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long before = statusKb(pid, "VmRSS");

    // Content-Length announces the full kBody while only kBody - 1 bytes follow, so the server
    // keeps waiting for the last byte and holds what it has read.
    const std::string headers = "POST /run/scan HTTP/1.1\r\nHost: x\r\n"
                                "Content-Type: multipart/form-data; boundary=x\r\n"
                                "Content-Length: " +
                                std::to_string(kBody) + "\r\n\r\n";
    const std::string body(kBody - 1, 'p');
    std::vector<Client> all(static_cast<size_t>(clients));
    for (Client &c : all) {
        c.fd = connectTo(port);
        c.out = headers + body;
    }
    // Send until every client has sent all but the last byte or been answered.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::vector<pollfd> polls;
        std::vector<Client *> owners;
        for (Client &c : all) {
            // Skips clients that never connected and clients that were already answered or closed.
            if (c.fd < 0 || !c.in.empty())
                continue;
            // A client with everything sent is parked and no longer polled, so a refusal it gets
            // afterwards is only read after the loop.
            short events = POLLIN;
            if (c.sent < c.out.size())
                events |= POLLOUT;
            else
                continue; // parked
            polls.push_back({c.fd, events, 0});
            owners.push_back(&c);
        }
        // Ends once no client is still sending, or after 30 seconds whatever the state.
        if (polls.empty() || std::chrono::steady_clock::now() > until)
            break;
        ::poll(polls.data(), polls.size(), 200);
        for (size_t i = 0; i < polls.size(); ++i) {
            Client &c = *owners[i];
            if (polls[i].revents & POLLIN) {
                char buf[4096];
                // A return of 0 (the server closed) or an error marks the client "closed"; any
                // answer stops its sending below.
                ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n > 0)
                    c.in.append(buf, size_t(n));
                else
                    c.in = "closed";
            }
            if ((polls[i].revents & POLLOUT) && c.in.empty()) {
                // Sends may be partial; EAGAIN leaves the rest for a later round.
                ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, 0);
                if (n > 0)
                    c.sent += size_t(n);
                else if (n < 0 && errno != EAGAIN)
                    c.in = "closed";
            }
        }
    }
    // Gives the server time to answer clients that parked before it refused them.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Late answers of refused clients.
    for (Client &c : all) {
        char buf[4096];
        ssize_t n;
        // The non-blocking recv returns -1 once nothing is waiting, which ends the loop for that
        // client.
        while (c.in.empty() && (n = ::recv(c.fd, buf, sizeof buf, 0)) > 0)
            c.in.append(buf, size_t(n));
    }
    long parked = statusKb(pid, "VmRSS");
    // VmHWM is the highest resident memory the server reached, so it also covers moments between
    // the samples.
    long peak = statusKb(pid, "VmHWM");
    int held = 0, refused = 0, other = 0;
    for (const Client &c : all) {
        // Held means no answer and every byte but the last sent; a client that never connected has
        // sent nothing and counts as other.
        if (c.in.empty() && c.sent == c.out.size())
            ++held;
        else if (c.in.starts_with("HTTP/1.1 503 "))
            ++refused;
        else
            ++other;
    }
    for (Client &c : all)
        ::close(c.fd);
    // Waits so that "after" shows what the server gave back once the connections closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long after = statusKb(pid, "VmRSS");
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::string cleanup = std::string("rm -rf ") + root;
    [[maybe_unused]] int rc = std::system(cleanup.c_str());

    // In KiB: e.g. before 30,000 plus the 65,536 of the budget plus 200 × 20 = 4,000 gives 99,536
    // KiB, about 97.2 MiB.
    double bound =
        double(before) + double(kBudget) / 1024 + double(clients) * kPerConnection / 1024;
    std::printf("clients parking %zu MiB bodies: %d\n", kBody / (1024 * 1024), clients);
    std::printf("bodies held by the server: %d (%.0f MiB), refused with 503: %d, other: %d\n", held,
                double(held) * double(kBody) / (1024 * 1024), refused, other);
    std::printf("without a budget the bodies alone would take %.0f MiB\n",
                double(clients) * double(kBody) / (1024 * 1024));
    std::printf("server RSS: before %.1f MiB, parked %.1f MiB, peak %.1f MiB, after the clients "
                "left %.1f MiB\n",
                mib(double(before)), mib(double(parked)), mib(double(peak)), mib(double(after)));
    std::printf("bound: before + budget %.0f MiB + %d x %zu KiB per connection = %.1f MiB; "
                "peak / bound = %.2f (goal <= 1)\n",
                double(kBudget) / (1024 * 1024), clients, kPerConnection / 1024, mib(bound),
                double(peak) / bound);
    // The exit status is 0 only when the peak stays within the bound.
    return double(peak) <= bound ? 0 : 1;
}
