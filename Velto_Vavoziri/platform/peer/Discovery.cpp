// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/log/Say.h"
#include "platform/peer/Connection.h"
#include "platform/peer/SessionCore.h"

#include <algorithm>
#include <string>
#include <vector>

// Discovery: beacons out and in, the known peers they and the sessions show, who may claim an id,
// and when to dial a peer.
namespace vv::peer {

namespace {

// Beacons cost nothing to make up. The devices they name that are not accepted are listed up to
// a bound, and an accepted certificate names a couple of unconnected devices at most (a device
// that restarted has a new id while its old one is still listed).
constexpr std::size_t kMaxListedStrangers = 16;
constexpr std::size_t kMaxClaimsPerIdentity = 2;
// A peer that does not dial us although it is the one that should is dialled after this long.
constexpr auto kDialFallback = std::chrono::milliseconds(2500);

} // namespace

void PeerSession::Impl::receiveBeacons() {
    udpSocket.async_receive_from(
        asio::buffer(datagram), datagramFrom, [this](const asio::error_code &ec, std::size_t n) {
            if (ec == asio::error::operation_aborted || !udpSocket.is_open())
                return;
            if (!ec && running) {
                std::string error;
                if (auto b = decodeBeacon(datagram.data(), n, &error))
                    onBeacon(*b, datagramFrom);
            }
            receiveBeacons();
        });
}

void PeerSession::Impl::onBeacon(const Beacon &b, const udp::endpoint &from) {
    if (b.service != config.serviceType || b.id == localId || shuttingDown)
        return;
    auto it = peers.find(b.id);
    // While a session is up, the peer's presence follows the session: anyone can send a beacon
    // in its name. A goodbye then takes effect when the session ends.
    if (it != peers.end() && it->second.connection) {
        Known &k = it->second;
        if (k.info.identity == b.identity) {
            k.saidGoodbye = b.goodbye;
        } else if (!b.goodbye && mayHaveId(k, b.identity)) {
            // An accepted device claims the id a stranger's session holds: it may be the one the
            // stranger pretends to be, so it must learn where we are to prove it.
            sendBeacon(false, &from);
        }
        return;
    }
    if (b.goodbye) {
        if (it != peers.end() && it->second.found)
            lose(it);
        return;
    }
    auto now = Clock::now();
    if (it == peers.end()) {
        if (!roomForBeaconPeer(b, from))
            return;
        it = peers.emplace(b.id, Known{}).first;
    }
    Known &k = it->second;
    if (!beaconMayClaim(k, b.identity)) {
        if (auto unsaid = claimRefusals.note())
            say("Peer link: ignored beacons from " + from.address().to_string() +
                " that claim the id of another device" + unsaidSince(*unsaid, ""));
        return;
    }
    if (k.info.identity != b.identity)
        dropClaim(k);
    k.address = from.address();
    k.beaconFrom = from;
    k.port = b.port;
    k.lastSeen = now;
    k.info.id = b.id;
    k.info.name = b.name;
    k.info.discoveryInfo = b.info;
    k.info.identity = b.identity;
    k.info.isConnected = false;
    if (!k.found) {
        k.found = true;
        k.waitingSince = now;
        deliverPeer(callbacks.found, k.info);
        deliverPeersChanged();
        // Answer at once, so that a peer that only we know the address of learns ours.
        sendBeacon(false, &from);
    }
    maybeDial(k);
}

bool PeerSession::Impl::roomForBeaconPeer(const Beacon &b, const udp::endpoint &from) {
    std::size_t strangers = 0, claims = 0;
    for (const auto &[id, k] : peers) {
        if (!k.found)
            continue;
        if (!isAccepted(k.info.identity))
            ++strangers;
        else if (!k.connection && k.info.identity == b.identity)
            ++claims;
    }
    if (isAccepted(b.identity) ? claims < kMaxClaimsPerIdentity : strangers < kMaxListedStrangers)
        return true;
    if (auto unsaid = beaconRefusals.note())
        say("Peer link: ignored beacons from " + from.address().to_string() +
            " naming new devices: too many are listed already" + unsaidSince(*unsaid, "ignored"));
    return false;
}

void PeerSession::Impl::lose(std::map<QString, Known>::iterator it) {
    Known &k = it->second;
    if (k.found) {
        k.found = false;
        deliverPeer(callbacks.lost, k.info);
        deliverPeersChanged();
    }
    if (!k.connection && !k.dialing)
        peers.erase(it);
}

bool PeerSession::Impl::mayDial(const asio::ip::address &address, Clock::time_point now) {
    DialBudget &b = dialBudgets[address];
    if (b.at != Clock::time_point{})
        b.dials = std::min(kDialBurst, b.dials + std::chrono::duration<double>(now - b.at) /
                                                     std::chrono::duration<double>(kDialEvery));
    b.at = now;
    if (b.dials < 1)
        return false;
    b.dials -= 1;
    return true;
}

void PeerSession::Impl::maybeDial(Known &k) {
    if (k.connection || k.dialing || k.port == 0 || shuttingDown || dialsHeld)
        return;
    auto now = Clock::now();
    bool ours = localId < k.info.id;
    if (!ours && now - k.waitingSince < kDialFallback)
        return;
    if (k.lastDial != Clock::time_point{} && now - k.lastDial < kRedialPause)
        return;
    // The peer's own dial may be under way: a second link would only be retired again.
    if (!ours)
        for (const auto &x : connections)
            if (!x->outgoing() && !x->established() && x->remoteAddress() == k.address &&
                (!x->handshaken() || x->verifiedIdentity() == k.info.identity))
                return;
    if (!mayDial(k.address, now))
        return;
    k.lastDial = now;
    k.dialing = true;
    dial(k.info.id, k.address, k.port);
}

// An id belongs to the certificate that proved it first in a session, or that beacons claim for it;
// but a certificate the user accepted wins over one not accepted, and over a claim nothing proved.
// So a stranger that takes the id of an accepted device first cannot lock that device out.
bool PeerSession::Impl::mayHaveId(const Known &k, const QString &identity) const {
    const QString &held = k.info.identity;
    if (held.isEmpty() || held == identity || (!k.found && !k.proven))
        return true;
    if (!isAccepted(identity))
        return false;
    return !k.proven || !isAccepted(held);
}

// Beacons prove nothing: they may not change a proven identity, nor claim for a stranger the id
// an accepted certificate claims.
bool PeerSession::Impl::beaconMayClaim(const Known &k, const QString &identity) const {
    const QString &held = k.info.identity;
    if (held.isEmpty() || held == identity)
        return true;
    if (k.proven)
        return false;
    return isAccepted(identity) || !isAccepted(held);
}

// Another certificate takes the id: the peer listed under it is gone, and the one that took it is
// found in its place.
void PeerSession::Impl::dropClaim(Known &k) {
    if (!k.found)
        return;
    k.found = false;
    deliverPeer(callbacks.lost, k.info);
}

void PeerSession::Impl::sendBeacon(bool goodbye, const udp::endpoint *only) {
    if (!udpSocket.is_open())
        return;
    Beacon b = ownBeacon();
    b.port = boundTcp;
    b.goodbye = goodbye;
    std::string bytes = encodeBeacon(b);
    asio::error_code ec;
    if (only) {
        udpSocket.send_to(asio::buffer(bytes), *only, 0, ec);
        return;
    }
    if (config.multicast) {
        auto group = asio::ip::make_address(config.multicastGroup, ec);
        if (!ec)
            udpSocket.send_to(asio::buffer(bytes), udp::endpoint(group, config.beaconPort), 0, ec);
    }
    std::set<udp::endpoint> targets;
    for (const auto &t : config.unicastTargets) {
        auto address = asio::ip::make_address(t.address, ec);
        if (!ec)
            targets.insert(udp::endpoint(address, t.port));
    }
    // Peers we heard hear us too, also when only their configuration names us.
    for (const auto &[id, k] : peers)
        if (k.found && k.beaconFrom.port() != 0 && !k.beaconFrom.address().is_multicast())
            targets.insert(k.beaconFrom);
    for (const auto &t : targets)
        udpSocket.send_to(asio::buffer(bytes), t, 0, ec);
}

void PeerSession::Impl::scheduleBeacons() {
    beaconTimer.expires_after(config.beaconInterval);
    beaconTimer.async_wait([this](const asio::error_code &ec) {
        if (ec || !running || shuttingDown)
            return;
        tick();
        scheduleBeacons();
    });
}

void PeerSession::Impl::tick() {
    sendBeacon(false);
    auto now = Clock::now();
    std::vector<QString> gone;
    for (auto &[id, k] : peers) {
        if (!k.connection && !k.dialing && now - k.lastSeen > config.silenceTimeout)
            gone.push_back(id);
        else if (k.found)
            maybeDial(k);
    }
    for (const auto &id : gone)
        lose(peers.find(id));
    // Budgets that are full again say nothing the default does not.
    std::erase_if(dialBudgets, [&](const auto &entry) {
        return entry.second.dials + std::chrono::duration<double>(now - entry.second.at) /
                                        std::chrono::duration<double>(kDialEvery) >=
               kDialBurst;
    });
}

} // namespace vv::peer
