/*
 * Helpers that reach servers on loopback, through child programs run with piped input or through
 * raw TCP sockets. connectLoopback, sendAll and receiveSome are the shared steps: rawExchange,
 * abandonDownload and RawConnection each connect, send, then repeat receiveSome until their own
 * stop condition or a steady_clock deadline ends the loop. RawConnection keeps every byte read in
 * pending_ across readUntil calls, so a later call also finds text that arrived earlier.
 */
#include "support/Loopback.h"

#include "platform/settings/Settings.h"

#include <QProcess>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vv::test {

void keepNetworkOnLoopback() {
    settings::setValue(settings::peerMulticast, false);
    settings::setValue(settings::peerBindAddress, QStringLiteral("127.0.0.1"));
    settings::setValue(settings::peerBeaconPort, 0);
    settings::setValue(settings::peerUnicastTargets, QString());
    settings::setValue(settings::networkInterface, QStringLiteral("lo"));
    // Not 8000: the application may be serving on this machine, and so may other test processes.
    settings::setValue(settings::fileServerPort, freeLoopbackPort());
}

ProgramResult runProgram(const QString &program, const QStringList &arguments,
                         const std::string &input, std::chrono::milliseconds timeout) {
    ProgramResult result;
    QProcess process;
    process.start(program, arguments);
    // If the program does not start, the result keeps exitCode -1 and empty output.
    if (!process.waitForStarted(test::hangDeadlineMs()))
        return result;
    if (!input.empty())
        process.write(input.data(), qint64(input.size()));
    // Closing stdin gives the program end of input, so one that reads until EOF can finish.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(int(timeout.count()));
    // On timeout the process is killed and given two seconds to end, so whatever it printed can
    // still be read; exitCode stays -1.
    if (!finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    if (finished)
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A socket connected to 127.0.0.1:port, or -1. A receive buffer size, when given, is set before
// connecting, so the window the server sees is small from the start.
int connectLoopback(uint16_t port, int receiveBuffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE;
        // partial sends loop until all bytes are out, and 0 or an error gives false.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Waits until `until` for bytes and appends what one read brings; false once the time is up, the
// peer closed or the read failed.
bool receiveSome(int fd, std::string &into, std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // The cast rounds down, so with 0.7 ms left the count is 0 and the time is treated as up.
    if (left.count() <= 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    // poll gives 0 on timeout and -1 on error; both end the read.
    if (::poll(&p, 1, int(left.count())) <= 0)
        return false;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    into.append(buf, size_t(n));
    return true;
}

} // namespace

uint16_t freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

RawConnection::RawConnection(uint16_t port) : fd_(connectLoopback(port)) {}

RawConnection::~RawConnection() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawConnection::send(const std::string &bytes) {
    return sendAll(fd_, bytes);
}

std::string RawConnection::readUntil(const std::string &text, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Each pass searches all of pending_, so text split across two reads is still found.
    while (pending_.find(text) == std::string::npos && receiveSome(fd_, pending_, until)) {
    }
    return pending_;
}

std::string rawExchange(uint16_t port, const std::string &bytes, bool halfClose, size_t expectBytes,
                        std::chrono::milliseconds timeout) {
    const int fd = connectLoopback(port);
    if (fd < 0)
        return {};
    sendAll(fd, bytes);
    if (halfClose)
        ::shutdown(fd, SHUT_WR);
    std::string out;
    const auto until = std::chrono::steady_clock::now() + timeout;
    // With expectBytes 0 only a close or the deadline ends the loop; one read may bring up to 64
    // KiB, so out can exceed expectBytes.
    while ((!expectBytes || out.size() < expectBytes) && receiveSome(fd, out, until)) {
    }
    ::close(fd);
    return out;
}

std::string abandonDownload(uint16_t port, const std::string &request, size_t readBytes) {
    const int fd = connectLoopback(port, 4096);
    if (fd < 0)
        return {};
    sendAll(fd, request);
    ::shutdown(fd, SHUT_WR);
    std::string out;
    const auto until = std::chrono::steady_clock::now() + hangDeadline;
    // One read can bring more than readBytes; the socket is then closed with the rest of the
    // download unread.
    while (out.size() < readBytes && receiveSome(fd, out, until)) {
    }
    ::close(fd);
    return out;
}

} // namespace vv::test
