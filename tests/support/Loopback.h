#pragma once
// Helpers for tests that talk to servers on 127.0.0.1: real client programs (curl, openssl,
// ncat) and raw sockets.

#include "support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <string>

namespace vv::test {

struct ProgramResult {
    int exitCode = -1; // -1: did not start or did not finish in time
    std::string out;
    std::string err;
};

// Stores the settings that keep the device link and the file server on loopback: no multicast,
// the link bound to 127.0.0.1 with a beacon port of the system's choosing and no beacon targets,
// and the file server on the interface "lo" at a free port. Call again after pointing QSettings at
// a new store.
// (support/CaseIsolation.cpp writes the same before every case.)
void keepNetworkOnLoopback();

// Runs a program with an argument vector (no shell), feeding `input` to its standard input.
ProgramResult runProgram(const QString &program, const QStringList &arguments,
                         const std::string &input = {},
                         std::chrono::milliseconds timeout = hangDeadline);

// A TCP port on 127.0.0.1 that nothing listens on right now.
uint16_t freeLoopbackPort();

// Connects to 127.0.0.1:port, sends `bytes`, half-closes when asked, and reads until the peer
// closes or `expectBytes` arrived (0: no limit); the timeout only catches a peer that hangs.
std::string rawExchange(uint16_t port, const std::string &bytes, bool halfClose = true,
                        size_t expectBytes = 0, std::chrono::milliseconds timeout = hangDeadline);

// A client that gives up on a download: with a small receive window it sends `request`,
// half-closes, reads about `readBytes` and closes with the rest unread, so the server meets a
// reset while it is still sending. Returns what was read.
std::string abandonDownload(uint16_t port, const std::string &request, size_t readBytes);

// An open client connection for step-by-step exchanges.
class RawConnection {
public:
    explicit RawConnection(uint16_t port);
    ~RawConnection();
    bool connected() const { return fd_ >= 0; }
    bool send(const std::string &bytes);
    // Reads until `text` has arrived (returns everything read so far) or the timeout passes.
    std::string readUntil(const std::string &text,
                          std::chrono::milliseconds timeout = hangDeadline);

private:
    int fd_ = -1;
    std::string pending_;
};

} // namespace vv::test
