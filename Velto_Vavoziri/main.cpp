// Velto Vavoziri: authoring augmented-reality projects for the Velto VR app.
//   velto-vavoziri [FILE.arproject...]

#include "app/AppContext.h"
#include "app/VavoziriApp.h"
#include "app/ui/DeferredIconStyle.h"
#include "platform/paths/Paths.h"
#include "platform/process/Allocator.h"
#include "platform/process/Signals.h"
#include "platform/render/RasteriserThreads.h"
#include "server/Certificates.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    vv::ignoreBrokenPipes();
    vv::keepFreedMemoryForReuse();
    vv::sg::limitRasteriserThreads();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    QApplication::setOrganizationName(QStringLiteral("Velto Vavoziri"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velto Vavoziri"));
    QApplication::setStyle(new vv::DeferredIconStyle); // the application takes it

    // What exists once per process; what devices send becomes snapshots whenever the link runs.
    vv::AppContext context;
    // Every start of the link renews the local server's certificate.
    context.link.setCertificateRenewal(
        [] { vv::Certificates::createLocalCertificate(vv::paths::tlsFolder()); },
        [&context] { return context.renewals.pending(); });

    vv::VavoziriApp vavoziri(context);
    QStringList files = QApplication::arguments();
    files.removeFirst();
    vavoziri.start(files);
    return app.exec();
}
