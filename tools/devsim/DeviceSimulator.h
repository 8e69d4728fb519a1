#pragma once
// A simulated companion device: it speaks the peer link on loopback, accepts every session,
// records what it receives and answers the commands the way the companion app does. The program
// vavoziri-devsim runs one; tests use the class directly.
//
// Threads: main thread only (the session's callbacks arrive there).

#include "peerlink/VavoziriMessage.h"
#include "platform/peer/PeerSession.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace vv::devsim {

struct Options {
    QString name = QStringLiteral("Simulated iPhone");
    // Where its identity (peer.key, peer.crt) is kept; empty: an identity for this run only.
    QString dataFolder;
    std::string bindAddress = "127.0.0.1";
    std::uint16_t beaconPort = 0; // 0: any free port
    bool multicast = false;
    std::vector<peer::Endpoint> targets;
    // Says "ARLOG AVAILABLE" to every peer it connects with.
    bool arlogAvailable = true;
};

// One message the device received.
struct Received {
    QString type;
    QString view;
    // EXECUTE: the command text; other types: the payload as UTF-8 text.
    QString text;
    qsizetype size = 0; // payload bytes
    QString from;       // the sender's peer id
};

// Malformed input the device can send on request, to try the application's defences.
enum class Malformed {
    OversizeFrame,  // a header announcing 64 MiB + 1 bytes
    TruncatedFrame, // a header announcing 1000 bytes, 10 of them, then the connection breaks
    UnknownKind,    // a frame of kind 9
    NotJson,        // a data frame that is no JSON
    BadBase64,      // a message whose "data" is no Base64
    BadArchive,     // an EXECUTE whose payload is no keyed archive
};

class DeviceSimulator : public QObject {
    Q_OBJECT
public:
    explicit DeviceSimulator(Options options, QObject *parent = nullptr);
    ~DeviceSimulator() override;

    // Starts the session; false when it cannot (printed).
    bool start();
    void stop();

    peer::PeerSession &session() { return *session_; }
    QString identity() const;
    std::uint16_t beaconPort() const;
    const QString &peerId() const;

    const std::vector<Received> &received() const { return received_; }
    std::vector<QString> commands() const; // the EXECUTE commands received, in order
    const std::vector<peer::PeerInfo> &connectedPeers() const { return connected_; }

    // Sends a message to every connected peer; gives how many it reached.
    int send(const VavoziriMessage &message);
    int sendCommand(const QString &command);
    bool sendMalformed(Malformed kind);

    // The answers to the snapshot commands, also usable on their own.
    static QByteArray snapshotJson(int counter);
    static QByteArray spaceMapJson();
    static QByteArray userJson();
    static QByteArray pngImage(int width, int height, bool depth);
    static QByteArray glbScene();

signals:
    void messageReceived(const vv::devsim::Received &message);
    void peerConnected(const vv::peer::PeerInfo &peer);
    void peerDisconnected(const vv::peer::PeerInfo &peer);

private:
    void onReceived(const QByteArray &bytes, const peer::PeerInfo &from);
    void answer(const QString &command);

    Options options_;
    std::shared_ptr<const peer::PeerIdentity> identity_;
    std::unique_ptr<peer::PeerSession> session_;
    std::vector<Received> received_;
    std::vector<peer::PeerInfo> connected_;
    int snapshots_ = 0;
};

} // namespace vv::devsim
