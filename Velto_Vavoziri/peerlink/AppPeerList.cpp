/*
 * Keeps the list of met devices with their two flags and ties involvement to the accepted
 * identities stored in the settings. Each mutator changes list_ in place and emits listChanged
 * only when an entry or flag actually changed. accept also writes the identity list through fs_
 * and emits acceptedChanged for a new identity. The accepted identities are read from the settings
 * on every check, not cached, so a stored change is seen by the next call.
 */
#include "peerlink/AppPeerList.h"

#include "platform/log/Say.h"
#include "platform/settings/Settings.h"

#include <algorithm>

namespace vv {
namespace {

// An empty identity is never accepted, even if the stored list holds an empty string.
bool isAcceptedIn(const QStringList &accepted, const QString &identity) {
    return !identity.isEmpty() && accepted.contains(identity);
}

} // namespace

size_t qHash(const AppPeer &p, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, p.peer.id);
    seed = combine(seed, p.peer.name);
    seed = combine(seed, p.peer.identity);
    for (auto it = p.peer.discoveryInfo.cbegin(); it != p.peer.discoveryInfo.cend(); ++it) {
        seed = combine(seed, it.key());
        seed = combine(seed, it.value());
    }
    seed = combine(seed, p.peer.isConnected);
    seed = combine(seed, p.involved);
    return combine(seed, p.canARlog);
}

QStringList AppPeerList::acceptedIdentities() {
    return settings::value(QString::fromLatin1(settings::acceptedPeers)).toStringList();
}

void AppPeerList::setList(QList<AppPeer> list) {
    list_ = std::move(list);
    emit listChanged();
}

QList<AppPeer> AppPeerList::arlogPeers() const {
    QList<AppPeer> out;
    for (const auto &p : list_)
        if (p.canARlog)
            out.append(p);
    return out;
}

std::vector<peer::PeerInfo> AppPeerList::involvedPeers() const {
    std::vector<peer::PeerInfo> out;
    for (const auto &p : list_)
        if (p.involved)
            out.push_back(p.peer);
    return out;
}

QString AppPeerList::renderIds(const QStringList &ids) {
    QStringList quoted;
    for (const auto &id : ids)
        quoted << QLatin1Char('"') + printable(id) + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void AppPeerList::involve(const QSet<QString> &ids) {
    QStringList ordered(ids.cbegin(), ids.cend());
    // Sorted only so the printed line has a stable order, since QSet iteration order is
    // unspecified.
    ordered.sort();
    say(QStringLiteral("involve ") + renderIds(ordered));
    bool changed = false;
    for (auto &p : list_) {
        bool want = ids.contains(p.id());
        // Acceptance is checked only when switching an entry on. An entry already involved stays
        // involved while wanted, and any entry not in ids is switched off whatever its acceptance.
        if (want && !p.involved && !isAccepted(p.peer)) {
            say(QStringLiteral("Peer link: %1 is not accepted yet and is not involved")
                    .arg(printable(p.peer.name)));
            continue;
        }
        if (want != p.involved) {
            p.involved = want;
            changed = true;
        }
    }
    // One signal for the whole call, however many flags changed.
    if (changed)
        emit listChanged();
    // Called only for its printed "involved: [...]" line; the returned set is discarded.
    involvedPeerIds();
}

int AppPeerList::indexOfPeer(const QString &id) const {
    for (int i = 0; i < list_.size(); ++i)
        if (list_[i].id() == id)
            return i;
    return -1;
}

QSet<QString> AppPeerList::involvedPeerIds() const {
    QStringList ids;
    for (const auto &p : list_)
        if (p.involved)
            ids << p.id();
    say(QStringLiteral("involved: ") + renderIds(ids));
    return QSet<QString>(ids.cbegin(), ids.cend());
}

void AppPeerList::addOrUpdate(const peer::PeerInfo &peer) {
    int i = indexOfPeer(peer.id);
    if (i >= 0) {
        // Only the device record is replaced, so involved and canARlog survive; an identical
        // record emits nothing.
        if (list_[i].peer != peer) {
            list_[i].peer = peer;
            emit listChanged();
        }
        return;
    }
    // The first device met is involved at once, but only a device the user accepted before: a
    // stranger that happens to be first gets nothing we send.
    const QStringList accepted = acceptedIdentities();
    // Looks at every entry already listed with an accepted identity, involved or not. Example: the
    // list holds only stranger S and accepted A arrives, so acceptedBefore is false and A is
    // involved. If accepted B arrives next, A makes acceptedBefore true and B stays uninvolved.
    bool acceptedBefore = std::any_of(list_.cbegin(), list_.cend(), [&](const AppPeer &p) {
        return isAcceptedIn(accepted, p.peer.identity);
    });
    AppPeer entry;
    entry.peer = peer;
    entry.involved = !acceptedBefore && isAcceptedIn(accepted, peer.identity);
    list_.append(entry);
    emit listChanged();
}

void AppPeerList::setCanARlog(const peer::PeerInfo &peer) {
    int i = indexOfPeer(peer.id);
    // The flag is one-way here: it is never cleared in this file, and a repeat sends no signal.
    if (i < 0 || list_[i].canARlog)
        return;
    list_[i].canARlog = true;
    emit listChanged();
}

void AppPeerList::remove(const QString &id) {
    qsizetype before = list_.size();
    // Every entry with that id is dropped, and the signal fires only if the size changed.
    list_.removeIf([&](const AppPeer &p) { return p.id() == id; });
    if (list_.size() != before)
        emit listChanged();
}

bool AppPeerList::isAcceptedIdentity(const QString &identity) {
    return !identity.isEmpty() && isAcceptedIn(acceptedIdentities(), identity);
}

bool AppPeerList::isAccepted(const peer::PeerInfo &peer) {
    return isAcceptedIdentity(peer.identity);
}

bool AppPeerList::accept(const QString &id) {
    int i = indexOfPeer(id);
    if (i < 0 || list_[i].peer.identity.isEmpty())
        return false;
    QStringList accepted = acceptedIdentities();
    if (!accepted.contains(list_[i].peer.identity)) {
        accepted.append(list_[i].peer.identity);
        // When the store fails, the identity is not remembered and no signal is sent.
        if (!settings::setValue(QString::fromLatin1(settings::acceptedPeers), accepted, fs_))
            return false;
        say(QStringLiteral("Peer link: accepted %1").arg(printable(list_[i].peer.name)));
        emit acceptedChanged();
    }
    // Emitted on every successful accept, also when the identity was already stored.
    emit listChanged();
    return true;
}

} // namespace vv
