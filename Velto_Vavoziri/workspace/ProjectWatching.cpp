#include "workspace/ProjectWatching.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/log/Say.h"
#include "workspace/ProjectFiles.h"
#include "workspace/SFSMonitor.h"

#include <QFileInfo>
#include <algorithm>

namespace vv {
namespace {

constexpr int projectMaxMonitored = 200;

QString urlText(const QUrl &url) {
    return url.toString(QUrl::FullyEncoded);
}

NodePtr findByRelPath(const NodeList &nodes, const QString &relPath) {
    for (const NodePtr &node : nodes) {
        if (node->relPath() == relPath)
            return node;
        if (node->children())
            if (NodePtr found = findByRelPath(*node->children(), relPath))
                return found;
    }
    return nullptr;
}

// The monitor's delegate: hands each event to the project while the project lives.
class Delegate : public SFSMonitorDelegate {
public:
    explicit Delegate(std::weak_ptr<Project> project) : project_(std::move(project)) {}
    void receivedNotification(SFSMonitorNotification events, const QUrl &url,
                              SFSMonitor *) override {
        if (auto project = project_.lock())
            vv::receivedNotification(*project, events, url);
    }

private:
    std::weak_ptr<Project> project_;
};

SFSMonitor &monitorOf(Project &project) {
    if (!project.fsMonitor()) {
        say("create SFSMonitor");
        auto delegate = std::make_shared<Delegate>(project.weak_from_this());
        // Releasing the project ends its own watches only; other projects keep theirs. The
        // delegate is cleared first, which waits for an event being handed over right now.
        project.setFsMonitor(std::make_shared<SFSMonitor>(delegate.get(), projectMaxMonitored),
                             [delegate](SFSMonitor &monitor) {
                                 monitor.setDelegate(nullptr);
                                 monitor.removeOwnURLs();
                             });
    }
    return *project.fsMonitor();
}

void sayAdded(int result, const QString &what) {
    if (result == SFSMonitor::AlreadyWatched)
        say("The URL has already been added to the queue");
    else
        say("Monitor " + what);
}

} // namespace

void monitorFile(Project &project, const QString &path) {
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    sayAdded(monitorOf(project).addURL(url), path);
}

void monitor(Project &project, const NodePtr &node) {
    const QUrl location = project.url(node);
    if (location.isEmpty())
        return;
    sayAdded(monitorOf(project).addURL(location), urlText(location));
}

void unmonitor(Project &project, const NodePtr &node) {
    const QUrl location = project.url(node);
    if (location.isEmpty() || !project.fsMonitor())
        return;
    project.fsMonitor()->removeURL(location);
    say("Unmonitor " + urlText(location));
}

bool isMonitored(const Project &project, const NodePtr &node) {
    const QUrl location = project.url(node);
    if (location.isEmpty() || !project.fsMonitor())
        return false;
    return project.fsMonitor()->isURLMonitored(location);
}

void receivedNotification(Project &project, SFSMonitorNotification events, const QUrl &url) {
    // Touches nothing of the project but its queue: this runs on the monitor's thread. The main
    // thread finds the project through a weak reference, as it may be gone by then.
    std::weak_ptr<Project> weak = project.weak_from_this();
    project.monitorDispatchQueue().async([weak, events, url] {
        const auto names = sfsEventNames(events);
        auto has = [&](SFSMonitorNotificationString name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        if (names.empty())
            return;
        if (has(SFSMonitorNotificationString::Write))
            onMain([weak, url] {
                if (auto alive = weak.lock())
                    reloadChangedNode(*alive, url);
            });
        if (has(SFSMonitorNotificationString::Delete))
            say("DELETE");
        if (has(SFSMonitorNotificationString::Rename))
            say("RENAME");
    });
}

void reloadChangedNode(Project &project, const QUrl &url) {
    const QString path = url.toLocalFile();
    // A file outside the folder (watched by path) has no node; cutting the folder's length off
    // its path could name an unrelated one.
    const bool inside = !project.localPath().isEmpty() && path.startsWith(project.localPath());
    const QString relPath = inside ? path.mid(project.localPath().size()) : path;
    // By relPath, not by names: the README ("docu" in the tree) and unnamed nodes reload too.
    const NodePtr node =
        inside && !relPath.isEmpty() ? findByRelPath(project.nodes(), relPath) : nullptr;
    if (!node) {
        say("node NOT found: " + relPath);
        return;
    }
    say("WRITE " + relPath);
    // The node's document follows its file while it holds no edits, and the code view shows the
    // document: nothing more to do for the node shown.
    loadText(project, node);
    const NodePtr &shown = project.shownNode();
    if (shown == node)
        return;
    say("Oooops");
    say("  code view shows: " + (shown ? shown->relPath() : QStringLiteral("(no code view)")));
    say("  changed file:    " + node->relPath());
}

} // namespace vv
