// Project: watching files that other programs change.
#include "workspace/Project.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/log/Say.h"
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

SFSMonitor &monitorOf(Project &project) {
    if (!project.fsMonitor()) {
        say("create SFSMonitor");
        // Releasing the project ends its own watches only; other projects keep theirs. The
        // delegate is cleared first, which waits for an event being handed over right now.
        project.setFsMonitor(std::make_shared<SFSMonitor>(&project), [](SFSMonitor &monitor) {
            monitor.setDelegate(nullptr);
            monitor.removeOwnURLs();
        });
        SFSMonitor::setMaxMonitored(projectMaxMonitored);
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

void Project::monitorFile(const QString &path) {
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    sayAdded(monitorOf(*this).addURL(url), path);
}

void Project::monitor(const NodePtr &node) {
    const QUrl location = url(node);
    if (location.isEmpty())
        return;
    sayAdded(monitorOf(*this).addURL(location), urlText(location));
}

void Project::unmonitor(const NodePtr &node) {
    const QUrl location = url(node);
    if (location.isEmpty() || !fsMonitor_)
        return;
    fsMonitor_->removeURL(location);
    say("Unmonitor " + urlText(location));
}

bool Project::isMonitored(const NodePtr &node) const {
    const QUrl location = url(node);
    if (location.isEmpty() || !fsMonitor_)
        return false;
    return fsMonitor_->isURLMonitored(location);
}

void Project::receivedNotification(SFSMonitorNotification events, const QUrl &url, SFSMonitor *) {
    // Touches nothing of the project but its queue: this runs on the monitor's thread. The main
    // thread finds the project through a weak reference, as it may be gone by then.
    std::weak_ptr<Project> project = weak_from_this();
    monitorDispatchQueue().async([project, events, url] {
        const auto names = sfsEventNames(events);
        auto has = [&](SFSMonitorNotificationString name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        if (names.empty())
            return;
        if (has(SFSMonitorNotificationString::Write))
            onMain([project, url] {
                if (auto alive = project.lock())
                    alive->reloadChangedNode(url);
            });
        if (has(SFSMonitorNotificationString::Delete))
            say("DELETE");
        if (has(SFSMonitorNotificationString::Rename))
            say("RENAME");
    });
}

void Project::reloadChangedNode(const QUrl &url) {
    const QString path = url.toLocalFile();
    // A file outside the folder (watched by path) has no node; cutting the folder's length off
    // its path could name an unrelated one.
    const bool inside = !localPath_.isEmpty() && path.startsWith(localPath_);
    const QString relPath = inside ? path.mid(localPath_.size()) : path;
    // By relPath, not by names: the README ("docu" in the tree) and unnamed nodes reload too.
    const NodePtr node = inside && !relPath.isEmpty() ? findByRelPath(nodes_, relPath) : nullptr;
    if (!node) {
        say("node NOT found: " + relPath);
        return;
    }
    say("WRITE " + relPath);
    loadText(node);
    CodeViewHandle *view = currentCodeView();
    const NodePtr shown = view ? view->shownNode() : nullptr;
    if (view && shown == node) {
        view->refresh();
        return;
    }
    say("Oooops");
    say("  code view shows: " + (!view   ? QStringLiteral("(no code view)")
                                 : shown ? shown->relPath()
                                         : QStringLiteral("(no node)")));
    say("  changed file:    " + node->relPath());
}

} // namespace vv
