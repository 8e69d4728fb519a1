#include "server/FileServer.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/http/StaticFiles.h"
#include "platform/log/Say.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "server/Certificates.h"
#include "server/RunProcess.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <ctime>
#include <mutex>
#include <openssl/crypto.h>

namespace vv {

namespace {
// Longer than any key generation takes; past it the server reads whatever pair there is.
constexpr std::chrono::seconds kRenewalWait{60};
} // namespace

// The state the background start work and the controlling thread share. The start work holds
// the mutex from making the server until it listens (or failed), so a stop either finds the
// server complete or cancels the work before it began; it never misses a server being made.
struct FileServer::Shared {
    std::mutex mutex;
    State state = State::Idle;
    uint64_t generation = 0;
    std::unique_ptr<http::Server> server;
};

FileServer::FileServer(QString rootPath, QString host, uint16_t port, bool useTLS,
                       SelectedProject runProject, CertificateRenewals renewals,
                       files::FileSystem &fs)
    : rootPath_(std::move(rootPath)), host_(std::move(host)), port_(port), useTLS_(useTLS),
      runProject_(std::move(runProject)), renewals_(std::move(renewals)), fs_(fs),
      shared_(std::make_shared<Shared>()) {}

FileServer::~FileServer() {
    stop();
}

FileServer::State FileServer::state() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

uint16_t FileServer::port() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->server && shared_->state == State::Running ? shared_->server->port() : port_;
}

void FileServer::start() {
    uint64_t generation;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->state != State::Idle)
            return;
        shared_->state = State::Starting;
        generation = ++shared_->generation;
    }
    background([shared = shared_, generation, root = rootPath_, host = host_, port = port_,
                tls = useTLS_, loops = eventLoops_, runProject = runProject_, renewals = renewals_,
                &fs = fs_]() mutable {
        startWork(shared, generation, root, host, port, tls, loops, runProject, renewals, fs);
    });
}

void FileServer::startWork(std::shared_ptr<Shared> shared, uint64_t generation, QString root,
                           QString host, uint16_t port, bool useTLS, int eventLoops,
                           SelectedProject runProject, CertificateRenewals renewals,
                           files::FileSystem &fs) {
    if (useTLS) {
        // The device link renews the pair just before a window serves its folder: serving starts
        // with that pair, not with none (a new TLS folder) or the one it replaces. A stop meanwhile
        // ends the wait.
        renewals.waitForNone(kRenewalWait, [&] {
            std::lock_guard lock(shared->mutex);
            return shared->generation != generation;
        });
    }
    std::lock_guard lock(shared->mutex);
    if (shared->generation != generation || shared->state != State::Starting)
        return; // stopped before the work began
    http::ServerSettings settings;
    settings.name = "Velto Vavoziri";
    settings.host = host.toStdString();
    settings.port = port;
    settings.maxBodySize = 2 * 1024 * 1024;
    // Every server listens on the same fixed port, so at most one runs: its own body budget (the
    // framework's default) is the process's.
    const double stall = vv::settings::doubleValue(vv::settings::fileServerRequestTimeout);
    settings.requestTimeout =
        std::chrono::milliseconds(stall > 0 ? static_cast<long long>(stall * 1000) : 0);
    settings.backlog = 256;
    settings.reuseAddress = true;
    // A file over TLS leaves as one write per record, a little over 16 KiB each. Holding such
    // writes back until the last is acknowledged cost the server a fifth more time per byte of a
    // large file than sending each at once (measured with bench/fileserver). Without TLS the
    // kernel sends files in full segments either way, and holding back measured slightly faster.
    settings.tcpNoDelay = useTLS;
    settings.eventLoops = eventLoops;
    settings.workerThreads = 2;
    shared->server = std::make_unique<http::Server>(settings);
    http::Server &server = *shared->server;
    try {
        if (useTLS) {
            const QString folder = paths::tlsFolder();
            say(QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("local.crt")))
                    .toString(QUrl::FullyEncoded));
            http::TlsSettings tls;
            std::string error;
            if (!Certificates::readServerMaterial(folder, tls.certificateChainPem,
                                                  tls.privateKeyPem, error))
                throw std::runtime_error(error);
            server.enableTls(tls);
            OPENSSL_cleanse(tls.privateKeyPem.data(), tls.privateKeyPem.size());
        }
        configure(server, root, std::move(runProject), fs);
    } catch (const std::exception &e) {
        say(e.what());
        shared->state = State::Failed;
        return;
    }
    say("start server");
    try {
        server.start();
    } catch (const std::exception &e) {
        say(e.what());
        shared->state = State::Failed;
        return;
    }
    shared->state = State::Running;
}

std::string FileServer::statusText() {
    time_t now = ::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return std::string("is running at ") + buf;
}

void FileServer::configure(http::Server &server, const QString &root, SelectedProject runProject,
                           files::FileSystem &fs) {
    auto files = std::make_shared<const http::StaticFiles>(QFile::encodeName(root).toStdString());
    http::Router &router = server.router();
    // Routes answer first; a path no route claims is looked up as a file.
    router.setNotFound(http::StaticFiles::handler(files));
    router.get("/status", [](const http::Request &) {
        return http::Response::text(200, statusText(), "text/plain; charset=utf-8");
    });
    // Runs a script and waits for the main thread: never on an event loop.
    router.post(
        "/run/*",
        [runProject = std::move(runProject), &fs](const http::Request &request) {
            return RunProcess::handle(request, runProject, fs);
        },
        http::Runs::OnWorker);
}

void FileServer::stop() {
    std::unique_ptr<http::Server> server;
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->generation;
        server = std::move(shared_->server);
        shared_->state = State::Idle;
    }
    if (server)
        server->stop(std::chrono::seconds(3));
}

} // namespace vv
