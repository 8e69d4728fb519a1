#include "server/ProjectServe.h"

#include "server/FileServer.h"
#include "server/InterfaceAddresses.h"
#include "workspace/Project.h"

namespace vv {

void serve(Project &project, bool on, const SelectedProject &runProject,
           const CertificateRenewals &renewals) {
    if (!on) {
        if (project.fileServer())
            project.fileServer()->stop();
        return;
    }
    // Without a folder the server would serve the process's current directory.
    const QString root = project.localPath();
    if (root.isEmpty())
        return;
    const QString host = QString::fromStdString(serverAddress());
    const bool tls = project.useTLS();
    if (const std::shared_ptr<FileServer> &server = project.fileServer()) {
        const FileServer::State state = server->state();
        const bool busy =
            state == FileServer::State::Running || state == FileServer::State::Starting;
        const bool same =
            server->rootPath() == root && server->host() == host && server->useTLS() == tls;
        // A running server ignores the call; a stopped one is started again as it was made (a
        // failed one after a retry), or made anew when the folder, the address or TLS changed.
        if (busy)
            return;
        server->stop();
        if (same) {
            server->start();
            return;
        }
    }
    project.setFileServer(
        std::make_shared<FileServer>(root, host, serverPort(), tls, runProject, renewals),
        [](FileServer &server) { server.stop(); });
    project.fileServer()->start();
}

} // namespace vv
