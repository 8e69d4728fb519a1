// The project's local file server switch.

#include "workspace/Project.h"

#include "server/FileServer.h"
#include "server/InterfaceAddresses.h"

namespace vv {

void Project::serve(bool on) {
    if (!on) {
        if (fileServer_)
            fileServer_->stop();
        return;
    }
    // Without a folder the server would serve the process's current directory.
    const QString root = localPath();
    if (root.isEmpty())
        return;
    const QString host = QString::fromStdString(serverAddress());
    const bool tls = useTLS();
    if (fileServer_) {
        const FileServer::State state = fileServer_->state();
        const bool busy =
            state == FileServer::State::Running || state == FileServer::State::Starting;
        const bool same = fileServer_->rootPath() == root && fileServer_->host() == host &&
                          fileServer_->useTLS() == tls;
        // A running server ignores the call; a stopped one is started again as it was made (a
        // failed one after a retry), or made anew when the folder, the address or TLS changed.
        if (busy)
            return;
        fileServer_->stop();
        if (same) {
            fileServer_->start();
            return;
        }
    }
    setFileServer(std::make_shared<FileServer>(root, host, FileServer::defaultPort, tls),
                  [](FileServer &server) { server.stop(); });
    fileServer_->start();
}

} // namespace vv
