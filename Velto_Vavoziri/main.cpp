// Velto Vavoziri: authoring augmented-reality projects for the Velto VR app.
//   velto-vavoziri [FILE.arproject...]

#include "app/ui/VavoziriApp.h"
#include "peerlink/ReceiveDispatcher.h"
#include "peerlink/VeltoVR.h"
#include "platform/process/Signals.h"
#include "server/Certificates.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    vv::ignoreBrokenPipes();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    QApplication::setOrganizationName(QStringLiteral("Velto Vavoziri"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velto Vavoziri"));

    // What devices send becomes snapshots, whenever the link runs.
    vv::installReceiveDispatcher();
    // Every start of the link renews the local server's certificate.
    vv::VeltoVR::setCertificateRenewal(
        [] { vv::Certificates::createLocalCertificate(vv::Certificates::sslFolder()); });

    vv::VavoziriApp vavoziri;
    QStringList files = QApplication::arguments();
    files.removeFirst();
    vavoziri.start(files);
    return app.exec();
}
