// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>

#include "platform/peer/Discovery.h"

#include "platform/log/Say.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace vv::peer {

using asio::ip::udp;

namespace {

// Beacons cost nothing to make up. The devices they name that are not accepted are listed up to
// a bound, and an accepted certificate names a couple of unconnected devices at most (a device
// that restarted has a new id while its old one is still listed).
constexpr std::size_t kMaxListedStrangers = 16;
constexpr std::size_t kMaxClaimsPerIdentity = 2;
// A peer that does not dial us although it is the one that should is dialled after this long.
constexpr auto kDialFallback = std::chrono::milliseconds(2500);

} // namespace

bool Discovery::open(QString *error) {
    const SessionConfig &config = local_.config;
    asio::error_code ec;
    auto fail = [&](const char *what) {
        *error = socketFailure(what, ec);
        close();
        return false;
    };
    udp::endpoint beacons(asio::ip::make_address(config.beaconAddress, ec), config.beaconPort);
    if (ec)
        return fail("bad beacon address");
    socket_.open(beacons.protocol(), ec);
    // Sharing the well-known beacon port lets several sessions on one host hear the group. A port
    // the system picks must not be shared: with reuse on, Linux hands out UDP ports that another
    // socket with reuse holds, and two sessions would then take each other's beacons.
    if (!ec && beacons.port() != 0)
        socket_.set_option(udp::socket::reuse_address(true), ec);
    if (!ec)
        socket_.bind(beacons, ec);
    if (ec)
        return fail("cannot receive beacons");
    boundPort_ = socket_.local_endpoint(ec).port();
    if (config.multicast) {
        auto group = asio::ip::make_address(config.multicastGroup, ec);
        if (!ec)
            socket_.set_option(asio::ip::multicast::join_group(group), ec);
        if (ec)
            say("Peer link: cannot join the beacon group " + config.multicastGroup + ": " +
                ec.message());
    }
    receiveBeacons();
    return true;
}

void Discovery::close() {
    asio::error_code ignored;
    socket_.close(ignored);
}

bool Discovery::start() {
    const bool wasRunning = running_.exchange(true);
    sendBeacon(false);
    if (!wasRunning)
        scheduleBeacons();
    return wasRunning;
}

void Discovery::stop() {
    if (running_.exchange(false)) {
        sendBeacon(true);
        beaconTimer_.cancel();
    }
}

void Discovery::shutdown() {
    shuttingDown_ = true;
    if (running_)
        sendBeacon(true);
    running_ = false;
    beaconTimer_.cancel();
    close();
}

void Discovery::reportFoundAgain() {
    for (auto &[id, k] : peers_)
        if (k.found)
            events_.found(k.info);
}

std::optional<asio::ip::tcp::endpoint> Discovery::listeningAt(const QString &peerId) const {
    auto it = peers_.find(peerId);
    if (it == peers_.end() || it->second.port == 0)
        return std::nullopt;
    return asio::ip::tcp::endpoint(it->second.address, it->second.port);
}

void Discovery::receiveBeacons() {
    socket_.async_receive_from(asio::buffer(datagram_), datagramFrom_,
                               [this](const asio::error_code &ec, std::size_t n) {
                                   if (ec == asio::error::operation_aborted || !socket_.is_open())
                                       return;
                                   if (!ec && running_) {
                                       std::string error;
                                       if (auto b = decodeBeacon(datagram_.data(), n, &error))
                                           onBeacon(*b, datagramFrom_);
                                   }
                                   receiveBeacons();
                               });
}

void Discovery::onBeacon(const Beacon &b, const udp::endpoint &from) {
    if (b.service != local_.config.serviceType || b.id == local_.id || shuttingDown_)
        return;
    auto it = peers_.find(b.id);
    if (it != peers_.end() && links_.hasLink(b.id))
        return onBeaconOfLinked(it->second, b, from);
    if (b.goodbye) {
        if (it != peers_.end() && it->second.found)
            lose(it);
        return;
    }
    auto now = Clock::now();
    if (it == peers_.end()) {
        if (!roomForBeaconPeer(b, from))
            return;
        it = peers_.emplace(b.id, Known{}).first;
    }
    Known &k = it->second;
    if (!beaconMayClaim(k, b.identity)) {
        if (auto unsaid = claimRefusals_.note())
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
        events_.found(k.info);
        reportPeersChanged();
        // Answer at once, so that a peer that only we know the address of learns ours.
        sendBeacon(false, &from);
    }
    maybeDial(b.id, k);
}

// While a session is up, the peer's presence follows the session: anyone can send a beacon in its
// name. A goodbye then takes effect when the session ends.
void Discovery::onBeaconOfLinked(Known &k, const Beacon &b, const udp::endpoint &from) {
    if (k.info.identity == b.identity) {
        k.saidGoodbye = b.goodbye;
    } else if (!b.goodbye && mayHaveId(k, b.identity)) {
        // An accepted device claims the id a stranger's session holds: it may be the one the
        // stranger pretends to be, so it must learn where we are to prove it.
        sendBeacon(false, &from);
    }
}

bool Discovery::roomForBeaconPeer(const Beacon &b, const udp::endpoint &from) {
    std::size_t strangers = 0, claims = 0;
    for (const auto &[id, k] : peers_) {
        if (!k.found)
            continue;
        if (!links_.isAccepted(k.info.identity))
            ++strangers;
        else if (!links_.hasLink(id) && k.info.identity == b.identity)
            ++claims;
    }
    if (links_.isAccepted(b.identity) ? claims < kMaxClaimsPerIdentity
                                      : strangers < kMaxListedStrangers)
        return true;
    if (auto unsaid = beaconRefusals_.note())
        say("Peer link: ignored beacons from " + from.address().to_string() +
            " naming new devices: too many are listed already" + unsaidSince(*unsaid, "ignored"));
    return false;
}

void Discovery::lose(std::map<QString, Known>::iterator it) {
    Known &k = it->second;
    if (k.found) {
        k.found = false;
        events_.lost(k.info);
        reportPeersChanged();
    }
    if (!links_.hasLink(it->first) && !k.dialing)
        peers_.erase(it);
}

bool Discovery::mayDial(const asio::ip::address &address, Clock::time_point now) {
    DialBudget &b = dialBudgets_[address];
    if (b.at != Clock::time_point{})
        b.dials = std::min(kDialBurst, b.dials + std::chrono::duration<double>(now - b.at) /
                                                     std::chrono::duration<double>(kDialEvery));
    b.at = now;
    if (b.dials < 1)
        return false;
    b.dials -= 1;
    return true;
}

void Discovery::maybeDial(const QString &id, Known &k) {
    if (links_.hasLink(id) || k.dialing || k.port == 0 || shuttingDown_ || dialsHeld_)
        return;
    auto now = Clock::now();
    bool ours = local_.id < k.info.id;
    if (!ours && now - k.waitingSince < kDialFallback)
        return;
    if (k.lastDial != Clock::time_point{} && now - k.lastDial < kRedialPause)
        return;
    // The peer's own dial may be under way: a second link would only be retired again.
    if (!ours && links_.dialFromUnderWay(k.address, k.info.identity))
        return;
    if (!mayDial(k.address, now))
        return;
    k.lastDial = now;
    k.dialing = true;
    links_.dial(k.info.id, k.address, k.port);
}

// An id belongs to the certificate that proved it first in a session, or that beacons claim for it;
// but a certificate the user accepted wins over one not accepted, and over a claim nothing proved.
// So a stranger that takes the id of an accepted device first cannot lock that device out.
bool Discovery::mayHaveId(const Known &k, const QString &identity) const {
    const QString &held = k.info.identity;
    if (held.isEmpty() || held == identity || (!k.found && !k.proven))
        return true;
    if (!links_.isAccepted(identity))
        return false;
    return !k.proven || !links_.isAccepted(held);
}

// Beacons prove nothing: they may not change a proven identity, nor claim for a stranger the id
// an accepted certificate claims.
bool Discovery::beaconMayClaim(const Known &k, const QString &identity) const {
    const QString &held = k.info.identity;
    if (held.isEmpty() || held == identity)
        return true;
    if (k.proven)
        return false;
    return links_.isAccepted(identity) || !links_.isAccepted(held);
}

// Another certificate takes the id: the peer listed under it is gone, and the one that took it is
// found in its place.
void Discovery::dropClaim(Known &k) {
    if (!k.found)
        return;
    k.found = false;
    events_.lost(k.info);
}

void Discovery::sendBeacon(bool goodbye, const udp::endpoint *only) {
    if (!socket_.is_open())
        return;
    const SessionConfig &config = local_.config;
    Beacon b = local_.beacon();
    b.port = links_.listenPort();
    b.goodbye = goodbye;
    std::string bytes = encodeBeacon(b);
    asio::error_code ec;
    if (only) {
        socket_.send_to(asio::buffer(bytes), *only, 0, ec);
        return;
    }
    if (config.multicast) {
        auto group = asio::ip::make_address(config.multicastGroup, ec);
        if (!ec)
            socket_.send_to(asio::buffer(bytes), udp::endpoint(group, config.beaconPort), 0, ec);
    }
    std::set<udp::endpoint> targets;
    for (const auto &t : config.unicastTargets) {
        auto address = asio::ip::make_address(t.address, ec);
        if (!ec)
            targets.insert(udp::endpoint(address, t.port));
    }
    // Peers we heard hear us too, also when only their configuration names us.
    for (const auto &[id, k] : peers_)
        if (k.found && k.beaconFrom.port() != 0 && !k.beaconFrom.address().is_multicast())
            targets.insert(k.beaconFrom);
    for (const auto &t : targets)
        socket_.send_to(asio::buffer(bytes), t, 0, ec);
}

void Discovery::scheduleBeacons() {
    beaconTimer_.expires_after(local_.config.beaconInterval);
    beaconTimer_.async_wait([this](const asio::error_code &ec) {
        if (ec || !running_ || shuttingDown_)
            return;
        tick();
        scheduleBeacons();
    });
}

void Discovery::tick() {
    sendBeacon(false);
    auto now = Clock::now();
    std::vector<QString> gone;
    for (auto &[id, k] : peers_) {
        if (!links_.hasLink(id) && !k.dialing && now - k.lastSeen > local_.config.silenceTimeout)
            gone.push_back(id);
        else if (k.found)
            maybeDial(id, k);
    }
    for (const auto &id : gone)
        lose(peers_.find(id));
    // Budgets that are full again say nothing the default does not.
    std::erase_if(dialBudgets_, [&](const auto &entry) {
        return entry.second.dials + std::chrono::duration<double>(now - entry.second.at) /
                                        std::chrono::duration<double>(kDialEvery) >=
               kDialBurst;
    });
}

void Discovery::reportPeersChanged() {
    if (!events_.wantsPeerList())
        return;
    std::vector<PeerInfo> list;
    for (auto &[id, k] : peers_)
        if (k.found)
            list.push_back(k.info);
    events_.peersChanged(std::move(list));
}

// ---- What the links show.

bool Discovery::helloFrom(const QString &peerId, bool weDialled) {
    Known &k = peers_[peerId];
    if (weDialled)
        k.dialing = false;
    return !weDialled || k.found;
}

bool Discovery::mayHaveId(const QString &peerId, const QString &identity) const {
    auto it = peers_.find(peerId);
    return it == peers_.end() || mayHaveId(it->second, identity);
}

void Discovery::proven(const PeerInfo &info) {
    auto now = Clock::now();
    Known &k = peers_[info.id];
    if (k.info.identity != info.identity)
        dropClaim(k);
    k.info = info;
    k.proven = true;
    k.lastSeen = now;
    k.saidGoodbye = false;
    if (!k.found && running_) {
        k.found = true;
        k.waitingSince = now;
        events_.found(k.info);
        reportPeersChanged();
    }
}

PeerInfo Discovery::squatterEvicted(const QString &peerId) {
    Known &k = peers_[peerId];
    k.info.isConnected = false;
    events_.disconnected(k.info);
    dropClaim(k);
    return k.info;
}

void Discovery::dialFailed(const QString &peerId) {
    auto it = peers_.find(peerId);
    if (it != peers_.end())
        it->second.dialing = false;
}

void Discovery::linkEnded(const QString &peerId) {
    auto it = peers_.find(peerId);
    if (it == peers_.end())
        return;
    Known &k = it->second;
    k.lastSeen = Clock::now();
    k.waitingSince = k.lastSeen;
    k.info.isConnected = false;
    if (shuttingDown_)
        return;
    events_.disconnected(k.info);
    if (k.saidGoodbye)
        return lose(it);
    // The pause between dials is for dials that failed: a link that worked is dialled again at
    // once, before the other side's fallback dial makes a duplicate; but not over and over when
    // the peer keeps ending our links.
    if (k.lastPromptDial == Clock::time_point{} || k.lastSeen - k.lastPromptDial >= kRedialPause) {
        k.lastPromptDial = k.lastSeen;
        k.lastDial = {};
    }
    if (k.found && running_)
        maybeDial(peerId, k);
}

} // namespace vv::peer
