#pragma once
// The application's one link to the companion app Velto VR: a process-wide peer session, the
// repeat and ARlog flags, and the device commands. Messages go to the involved entries of the
// shared peer list (AppPeerList) only; what devices send is decoded here and handed to the
// message handler (the receive dispatcher) on the main thread, in arrival order.
//
// Threads: main thread only. The static operations act on the one process-wide link; shared()
// is its notifier for views.

#include "peerlink/VavoziriMessage.h"
#include "platform/peer/PeerSession.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace vv {

class VeltoVR : public QObject {
    Q_OBJECT
public:
    static VeltoVR &shared();

    // Makes the session on the first call (identity, settings, handlers), then starts it on
    // every call and renews the local server's certificate off the main thread.
    static void start();
    // Stops advertising and browsing ("Bonjour Service stopped"); the session object stays.
    static void stop();
    // A session exists and some listed device is involved.
    static bool isConnected();
    // The session, or null before the first successful start.
    static peer::PeerSession *session();
    // The name this computer shows to the devices: the host name (at most 63 bytes of UTF-8),
    // or "Computer" when the host has none.
    static QString deviceName();

    static bool isRepeating();
    static void setRepeating(bool on);
    static bool arlogEnabled();

    // The device commands. Each gives whether the message went to at least one device; failures
    // are printed, and a "GET FLASHSHOT" that cannot be sent ends the repeat mode.
    static bool sendCommand(const QString &command);
    static bool getSnapshot(bool flash);
    static bool getDepthshot();
    static bool setARlog(bool on);
    static bool sendLocalServer(const QString &url);
    static bool clearScene();

    // What receives every message a device sends, once decoded: sender already recorded in the
    // peer list and checked against the pairing rule. The receive dispatcher installs itself here.
    using MessageHandler = std::function<void(const VavoziriMessage &, const peer::PeerInfo &)>;
    static void setMessageHandler(MessageHandler handler);
    // The session's handler of received bytes: records the sender, drops data of devices that are
    // neither involved nor accepted (one printed line), decodes the message ("Error receiving
    // bonjour message: ..." when it does not decode) and calls the message handler.
    static void handleReceivedData(const QByteArray &bytes, const peer::PeerInfo &sender);

    // Hooks: the renewal of the local server's key and certificate (run on a background thread at
    // every start; the application installs Certificates::createLocalCertificate in the TLS
    // folder; null: none),
    // and where the current project's local server URL
    // comes from when an involved device connects (default: the current selection's project).
    static void setCertificateRenewal(std::function<void()> renew);
    static void setLocalServerSource(std::function<QString()> source);
    static QString currentLocalServer();

    // Tests only: destroys the session and clears the flags, the peer list and the handler.
    static void resetForTesting();

signals:
    void sessionChanged();
    void repeatingChanged(bool on);
    void arlogEnabledChanged(bool on);

private:
    VeltoVR() = default;
};

// Sends one message to the involved devices; data, when given, replaces the message's payload.
// Nothing happens (and nothing is printed) without a session or an involved device. Gives whether
// the message went to at least one device. Main thread.
bool encodeAndSend(VavoziriMessage message, std::optional<QByteArray> data = std::nullopt);

} // namespace vv
