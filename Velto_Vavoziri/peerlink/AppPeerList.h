#pragma once
// The devices the peer link has met, in the order they were first met, each with its involved and
// ARlog flags. One list per process, owned by the application context: the project window shows
// it, the link's handlers keep it current, and sends go to its involved entries only.
//
// Pairing: a device is involved only once the user has accepted it, and its identity (the
// fingerprint of its certificate) is then remembered in the settings ("acceptedPeers"). The first
// accepted device met is involved at once; unknown devices are listed but stay uninvolved.
//
// Threads: main thread only.

#include "peerlink/AppPeer.h"
#include "platform/files/FileSystem.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <vector>

namespace vv {

class AppPeerList : public QObject {
    Q_OBJECT
public:
    // Accepted devices are stored in the settings through `fs`, which outlives the list.
    explicit AppPeerList(files::FileSystem &fs = files::systemFileSystem()) : fs_(fs) {}

    const QList<AppPeer> &list() const { return list_; }
    // Replaces the whole list (notifies).
    void setList(QList<AppPeer> list);

    // The entries that can record ARlogs, in list order.
    QList<AppPeer> arlogPeers() const;
    // The records of the involved entries, in list order: the targets of every send.
    std::vector<peer::PeerInfo> involvedPeers() const;
    // Makes exactly the accepted entries whose id is in ids involved. Ids of devices not yet
    // accepted are left out with one printed line; ids that match no entry are ignored.
    void involve(const QSet<QString> &ids);
    // The position of the entry with that id, or -1.
    int indexOfPeer(const QString &id) const;
    // Prints "involved: [...]" and gives the ids of the involved entries.
    QSet<QString> involvedPeerIds() const;
    // Records a device that was found or that sent a message: refreshes its entry (flags kept) or
    // appends one. (The local server URL goes to a device when its session opens: see VeltoVR.)
    void addOrUpdate(const peer::PeerInfo &peer);
    // Marks the device's entry as able to record ARlogs (nothing when it is not listed).
    void setCanARlog(const peer::PeerInfo &peer);
    // Drops the entries of a lost device.
    void remove(const QString &id);

    // Whether the user accepted this device (by the identity of its certificate).
    static bool isAccepted(const peer::PeerInfo &peer);
    // The identities of every device the user accepted.
    static QStringList acceptedIdentities();
    static bool isAcceptedIdentity(const QString &identity);
    // The user accepts the listed device with that id: its identity is remembered. Involving it
    // is a separate step (involve). Gives false when the entry has no identity to remember or the
    // settings file could not store it.
    bool accept(const QString &id);

    // "[\"a\", \"b\"]": the rendering of ids in the printed lines (escaped: devices choose them).
    static QString renderIds(const QStringList &ids);

signals:
    // Every change of the list, including a flag of one entry.
    void listChanged();
    // The user accepted a device not accepted before.
    void acceptedChanged();

private:
    files::FileSystem &fs_;
    QList<AppPeer> list_;
};

} // namespace vv
