// vavoziri-devsim: plays the companion device on the peer link, for trying the application
// without a phone. Loopback only by default; multicast discovery only on request.
#include "DeviceSimulator.h"

#include "platform/log/Say.h"
#include "platform/process/Signals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <map>
#include <unistd.h>

using namespace vv;

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vavoziri-devsim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated Velto VR device for the Velto Vavoziri peer link."));
    parser.addHelpOption();
    QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Display name."),
                            QStringLiteral("name"), QStringLiteral("Simulated iPhone"));
    QCommandLineOption data(QStringLiteral("data"),
                            QStringLiteral("Folder of the device's identity (default: a new "
                                           "identity for this run)."),
                            QStringLiteral("folder"));
    QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("Address to bind."),
                            QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    QCommandLineOption beaconPort(QStringLiteral("beacon-port"),
                                  QStringLiteral("UDP port for beacons (0: any)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption target(QStringLiteral("target"),
                              QStringLiteral("Send beacons to address:port (repeatable)."),
                              QStringLiteral("address:port"));
    QCommandLineOption multicast(QStringLiteral("multicast"),
                                 QStringLiteral("Also use the multicast beacon group."));
    QCommandLineOption noArlog(QStringLiteral("no-arlog"),
                               QStringLiteral("Do not announce ARLOG AVAILABLE."));
    QCommandLineOption malformed(
        QStringLiteral("malformed"),
        QStringLiteral("After connecting, send malformed input: oversize, truncated, kind, "
                       "json, base64 or archive."),
        QStringLiteral("kind"));
    parser.addOptions({name, data, bind, beaconPort, target, multicast, noArlog, malformed});
    // process prints help or an error and exits on its own when --help or an invalid option is
    // given.
    parser.process(app);

    devsim::Options options;
    options.name = parser.value(name);
    options.dataFolder = parser.value(data);
    options.bindAddress = parser.value(bind).toStdString();
    // toUInt yields 0 for text that is not a number, which Options reads as any free port.
    options.beaconPort = static_cast<std::uint16_t>(parser.value(beaconPort).toUInt());
    options.multicast = parser.isSet(multicast);
    options.arlogAvailable = !parser.isSet(noArlog);
    // Every --target must parse; the first bad one ends the program with status 2 before anything
    // starts.
    for (const QString &t : parser.values(target)) {
        auto endpoint = peer::parseEndpoint(t);
        if (!endpoint) {
            say("devsim: bad target " + t.toStdString());
            return 2;
        }
        options.targets.push_back(std::move(*endpoint));
    }

    devsim::DeviceSimulator device(options);
    // start fails without an identity or when the session cannot start; the exit status is then 1.
    if (!device.start())
        return 1;
    say("devsim: " + options.name + " (identity " + device.identity() + ") beacons on port " +
        QString::number(device.beaconPort()));

    // The kind is only looked up when a peer connects, so an unknown kind is reported at each
    // connection rather than at startup.
    const QString kind = parser.value(malformed);
    if (!kind.isEmpty()) {
        QObject::connect(
            &device, &devsim::DeviceSimulator::peerConnected, &device, [&device, kind] {
                static const std::map<QString, devsim::Malformed> kinds = {
                    {QStringLiteral("oversize"), devsim::Malformed::OversizeFrame},
                    {QStringLiteral("truncated"), devsim::Malformed::TruncatedFrame},
                    {QStringLiteral("kind"), devsim::Malformed::UnknownKind},
                    {QStringLiteral("json"), devsim::Malformed::NotJson},
                    {QStringLiteral("base64"), devsim::Malformed::BadBase64},
                    {QStringLiteral("archive"), devsim::Malformed::BadArchive},
                };
                auto it = kinds.find(kind);
                if (it == kinds.end())
                    say("devsim: unknown malformed kind " + kind.toStdString());
                else
                    QTimer::singleShot(500, &device,
                                       [&device, k = it->second] { device.sendMalformed(k); });
            });
    }

    // A signal handler may only write to a pipe; the event loop reads it and quits, so the
    // session says goodbye to its peers.
    static int quitPipe[2];
    // quitPipe is static so the captureless handler, which std::signal needs as a plain function,
    // can reach it; if pipe fails, no handler is installed and the default signal actions remain.
    if (::pipe(quitPipe) == 0) {
        // One byte on the read end wakes the loop; quit makes app.exec return, after which
        // device's destructor ends the session.
        auto *notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app,
                         [] { QCoreApplication::quit(); });
        auto onSignal = [](int) {
            char byte = 1;
            // The byte's value is never read; only the pipe becoming readable matters.
            [[maybe_unused]] auto n = ::write(quitPipe[1], &byte, 1);
        };
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    return app.exec();
}
