#pragma once
// Watches single files for changes made by other programs and reports each change to a delegate.
//
// The table of watched files is shared by every monitor of the process: a file is watched at most
// once, whichever monitor added it, and any monitor can ask about or remove any watch. A monitor's
// limit counts the whole table. On Linux one inotify descriptor serves the whole process, read by
// one thread ("sfsmonitor") that calls the delegates. Hard links of one file share one inotify
// watch; each of their URLs is reported. When an editor replaces a watched file by renaming a new
// one over it, the watch moves to the new file and the change is reported as a write.
//
// Threads: every operation may be called from any thread, except that a delegate must not destroy
// its own monitor from inside receivedNotification. The delegate is called on the reader thread.

#include "workspace/SFSMonitorNotification.h"

#include <QList>
#include <QUrl>
#include <memory>

namespace vv {

class SFSMonitor;

class SFSMonitorDelegate {
public:
    virtual ~SFSMonitorDelegate() = default;
    // Called on the monitor's reader thread. `monitor` is valid for the duration of the call.
    virtual void receivedNotification(SFSMonitorNotification events, const QUrl &url,
                                      SFSMonitor *monitor) = 0;
};

class SFSMonitor {
public:
    // Results of addURL.
    enum Result { Added = 0, AlreadyWatched = 1, LimitReached = 2, Failure = 3 };

    static constexpr int defaultMaxMonitored = 224;

    // The delegate is not owned. The monitor adds no file once the process watches
    // `maxMonitored` files.
    explicit SFSMonitor(SFSMonitorDelegate *delegate = nullptr,
                        int maxMonitored = defaultMaxMonitored);
    // Waits until no event is being handed to the delegate; the watches this monitor made stay in
    // the table (their events are dropped) until they are removed.
    ~SFSMonitor();
    SFSMonitor(const SFSMonitor &) = delete;
    SFSMonitor &operator=(const SFSMonitor &) = delete;

    SFSMonitorDelegate *delegate() const;
    // Returns once no event is being handed to the previous delegate (unless called from inside
    // that delegate's own receivedNotification), so the previous delegate may then be destroyed.
    void setDelegate(SFSMonitorDelegate *delegate);

    // Starts watching the file at a file URL; see Result. Failures print one line.
    int addURL(const QUrl &url);
    // Whether the table holds the URL, added by any monitor.
    bool isURLMonitored(const QUrl &url) const;
    // Ends the URL's watch, whichever monitor made it; nothing when there is none.
    void removeURL(const QUrl &url);
    // Ends every watch of the process.
    void removeAllURLs();
    // Ends the watches this monitor made, and no other.
    void removeOwnURLs();
    int numberOfWatchedURLs() const;
    QList<QUrl> getWatchedURLs() const;

    int getMaxMonitored() const { return maxMonitored_; }

    struct Core; // shared with the table, so that events of a dropped monitor find no delegate

private:
    std::shared_ptr<Core> core_;
    int maxMonitored_;
};

} // namespace vv
