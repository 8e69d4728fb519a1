// Serves a folder with the application's file server until stdin closes or SIGTERM arrives.
//   bench_fileserver_server ROOT PORT LOOPS [tls]
// With "tls" it first makes a key and certificate for 127.0.0.1 under Qt's test data location
// (never the user's own TLS folder) and prints "tls-folder <path>" so nginx can use the same.
#include "platform/paths/Paths.h"
#include "platform/process/Allocator.h"
#include "platform/process/Signals.h"
#include "server/Certificates.h"
#include "server/FileServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    // As the application does: freed memory is kept for reuse up to a bound.
    vv::keepFreedMemoryForReuse();
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ROOT PORT LOOPS [tls]\n", argv[0]);
        return 2;
    }
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    bool tls = argc > 4 && std::string(argv[4]) == "tls";
    if (tls) {
        QString folder = vv::paths::tlsFolder();
        if (!vv::Certificates::createLocalCertificate(folder, "127.0.0.1"))
            return 1;
        std::printf("tls-folder %s\n", folder.toLocal8Bit().constData());
        std::fflush(stdout);
    }
    vv::FileServer server(QString::fromLocal8Bit(argv[1]), QStringLiteral("127.0.0.1"),
                          uint16_t(std::atoi(argv[2])), tls);
    server.setEventLoops(std::atoi(argv[3]));
    server.start();

    static int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 1;
    std::signal(SIGTERM, [](int) { (void)!::write(pipeFds[1], "x", 1); });
    std::signal(SIGINT, [](int) { (void)!::write(pipeFds[1], "x", 1); });
    QSocketNotifier quit(pipeFds[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, [&] {
        server.stop();
        app.quit();
    });
    return app.exec();
}
