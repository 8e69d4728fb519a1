#pragma once
// What exists once per process: the current selection, the desktop service, the file system saves
// go through, the peer link (the
// peer list, the snapshot list, the link with its session, and the receive dispatcher that turns
// what devices send into snapshots), the certificate renewals, the model reader with the model
// downloads, the file chooser and the device confirmation. Made in main
// and owned by the application; the application object, its windows and panes receive it by
// reference, and code below the windows receives the piece it needs (the desktop service, the
// link, a provider of the selected project, the file system). Tests make their own, with a fake
// desktop and a disk they can make fail.
//
// Threads: main thread only, except the selection (see Selected.h).

#include "app/ItemEditorMemory.h"
#include "peerlink/AppPeer.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/ReceiveDispatcher.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/VeltoVR.h"
#include "platform/desktop/DesktopService.h"
#include "platform/files/FileSystem.h"
#include "scene/ModelSources.h"
#include "server/Certificates.h"
#include "workspace/Project.h"
#include "workspace/ProjectScaffolds.h"
#include "workspace/Selected.h"

#include <functional>
#include <memory>

namespace vv {

class AppContext {
    // First: what the members below are made with.
    files::FileSystem &fs_;

public:
    // The desktop's own service and the system's file system.
    AppContext();
    // `desktop`: the service windows hand things to (tests give a fake they watch); `fs`: the
    // file system the windows save through (outlives the context).
    explicit AppContext(std::unique_ptr<desktop::DesktopService> desktop,
                        files::FileSystem &fs = files::systemFileSystem());
    ~AppContext();
    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;

    desktop::DesktopService &desktop() const { return *desktop_; }
    files::FileSystem &fileSystem() const { return fs_; }

    // The selection goes last: the link and the servers of the selected project read it.
    Selected selection;
    AppPeerList peers{fs_};
    // Within the memory budget of the settings (snapshotMemoryBudget).
    SnapshotList snapshots{storedSnapshotMemoryBudget()};
    VeltoVR link{peers, selection.projectProvider()};
    // The local server's certificate renewals under way: the link starts them, file servers wait.
    CertificateRenewals renewals;
    // The model reader and model downloads; device scenes are read here too.
    ModelSources models;
    ReceiveDispatcher receiver{link, snapshots, ReceiveDispatcher::readWith(models.reader())};
    // What the item editors share while none is open.
    ItemEditorMemory itemEditor;

    // Asks for the file "3D Model..." and "Image..." copy into the project; null: a file dialog.
    FileChooser chooseFile;
    // Asks whether the user accepts a device not accepted before (true accepts it); null: a
    // dialog with its name and certificate fingerprint.
    using DeviceConfirmation = std::function<bool(const AppPeer &)>;
    DeviceConfirmation confirmDevice;

private:
    // The setting in bytes; its default when the stored value is no positive number.
    static std::size_t storedSnapshotMemoryBudget();

    std::unique_ptr<desktop::DesktopService> desktop_;
};

} // namespace vv
