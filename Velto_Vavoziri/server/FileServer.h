#pragma once
// The local HTTP or HTTPS server of one project folder: GET "/status", POST "/run/<folder>" (the
// run processes of the selected project, RunProcess.h) and the folder's files as static files,
// on the given address (never every address) and port.
//
// Threads: construct, start and stop on one thread (the main thread in the application). start
// returns at once: the server is made, configured and bound on a background thread. stop blocks
// until the server has shut down (busy handlers are waited for a few seconds at most), after
// which the port can be bound again.
// With TLS, the start work first waits for a renewal of the key pair that is in progress
// (CertificateRenewals), so the server never starts without the pair or with the one being
// replaced.

#include "platform/files/FileSystem.h"
#include "platform/http/Server.h"
#include "server/Certificates.h"
#include "workspace/Selected.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace vv {

class FileServer {
public:
    static constexpr uint16_t defaultPort = 8000;

    enum class State {
        Idle,     // nothing made; start() starts
        Starting, // start() queued or running the start work; start() is ignored
        Running,  // listening
        Failed,   // configuration or binding failed (printed); start() is ignored until stop()
    };

    // `runProject` gives the project whose run processes POST "/run/<folder>" runs: the selected
    // one in the application. Without it, runs find no project. A TLS start waits for the
    // renewals of `renewals` (the application's); by default there are none. Uploads are stored
    // through `fs`, which outlives the server.
    FileServer(QString rootPath, QString host, uint16_t port = defaultPort, bool useTLS = false,
               SelectedProject runProject = {}, CertificateRenewals renewals = {},
               files::FileSystem &fs = files::systemFileSystem());
    ~FileServer(); // stops
    FileServer(const FileServer &) = delete;
    FileServer &operator=(const FileServer &) = delete;

    void start();
    void stop();

    State state() const;
    bool isRunning() const { return state() == State::Running; }
    // The bound port once running (differs from the asked one only when that was 0).
    uint16_t port() const;
    const QString &rootPath() const { return rootPath_; }
    const QString &host() const { return host_; }
    bool useTLS() const { return useTLS_; }

    // Event-loop threads of the next start (0: one per core); benchmarks pin it.
    void setEventLoops(int count) { eventLoops_ = count; }

    // "is running at HH:mm:ss" in local time.
    static std::string statusText();

private:
    struct Shared;
    static void startWork(std::shared_ptr<Shared> shared, uint64_t generation, QString root,
                          QString host, uint16_t port, bool useTLS, int eventLoops,
                          SelectedProject runProject, CertificateRenewals renewals,
                          files::FileSystem &fs);
    static void configure(http::Server &server, const QString &root, SelectedProject runProject,
                          files::FileSystem &fs);

    QString rootPath_;
    QString host_;
    uint16_t port_;
    bool useTLS_;
    int eventLoops_ = 0;
    SelectedProject runProject_;
    CertificateRenewals renewals_;
    files::FileSystem &fs_;
    std::shared_ptr<Shared> shared_;
};

} // namespace vv
