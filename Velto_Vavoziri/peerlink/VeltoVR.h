#pragma once
// The application's link to the companion app Velto VR: the peer session, the repeat and ARlog
// flags, and the device commands. Messages go to the involved entries of the peer list only; what
// devices send is decoded here and handed to the message handler (the receive dispatcher) on the
// main thread, in arrival order. One link exists per process, owned by the application context.
//
// Messages reach tens of megabytes (a space map, a scene, pictures). Such a message is decoded,
// and its payload prepared (MessagePreparer), on threads of the link's own ("peerlink.recv.N",
// several messages at once, so a map need not wait for the picture before it), and the main
// thread never stalls on it; only the step the preparer gives runs on the main thread. Small
// messages are handled at once, unless a large one is still on its way: steps run in the order
// the messages arrived, whichever finished decoding first, except where the handler's rule lets a
// message's step go before those of earlier ones still decoding (setRunsBefore).
//
// Threads: main thread only.

#include "peerlink/VavoziriMessage.h"
#include "platform/memory/KeptBuffers.h"
#include "platform/peer/PeerSession.h"
#include "workspace/Selected.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vv {

class AppPeerList;
class ArrivalFollower;
class PartHelpers;
class SerialQueue;

class VeltoVR : public QObject {
    Q_OBJECT
public:
    // `peers` is the list the link keeps current and sends to; `selectedProject` gives the project
    // whose local server URL goes to a device when its session opens. The list outlives the link.
    VeltoVR(AppPeerList &peers, SelectedProject selectedProject);
    // Ends the session.
    ~VeltoVR() override;

    AppPeerList &peers() const { return peers_; }

    // Makes the session on the first call (identity, settings, handlers), then starts it on
    // every call and renews the local server's certificate off the main thread.
    void start();
    // Stops advertising and browsing ("Bonjour Service stopped"); the session object stays.
    void stop();
    // A session exists and some listed device is involved.
    bool isConnected() const;
    // The session, or null before the first successful start.
    peer::PeerSession *session() const { return session_.get(); }
    // The name this computer shows to the devices: the host name (at most 63 bytes of UTF-8),
    // or "Computer" when the host has none.
    static QString deviceName();

    bool isRepeating() const { return repeating_; }
    void setRepeating(bool on);
    bool arlogEnabled() const { return arlog_; }

    // The device commands. Each gives whether the message went to at least one device; failures
    // are printed, and a "GET FLASHSHOT" that cannot be sent ends the repeat mode.
    bool sendCommand(const QString &command);
    bool getSnapshot(bool flash);
    bool getDepthshot();
    bool setARlog(bool on);
    bool sendLocalServer(const QString &url);
    bool clearScene();

    // Sends one message to the involved devices; data, when given, replaces the message's
    // payload. Nothing happens (and nothing is printed) without a session or an involved device.
    // Gives whether the message went to at least one device.
    bool encodeAndSend(VavoziriMessage message, std::optional<QByteArray> data = std::nullopt);

    // What receives every message a device sends, once decoded: sender already recorded in the
    // peer list and checked against the pairing rule. The receive dispatcher installs itself here.
    using MessageHandler = std::function<void(const VavoziriMessage &, const peer::PeerInfo &)>;
    void setMessageHandler(MessageHandler handler);
    // The handler in two steps: the preparer may run off the main thread (it decodes what the
    // payload holds and must touch no state of the main thread), and gives the step that then
    // runs on the main thread. Replaces the handler; messages prepared for a former one are
    // dropped.
    using MessagePreparer =
        std::function<std::function<void()>(const VavoziriMessage &, const peer::PeerInfo &)>;
    void setMessagePreparer(MessagePreparer preparer);
    const MessagePreparer &messagePreparer() const { return preparer_; }
    // Whether the step of a message of type `later` may run before that of an earlier message of
    // type `earlier` that is still being decoded (the result must not depend on their order).
    // Without a rule, and before an earlier message's type is known (it is still being unwrapped,
    // or it is no message), steps keep the order of arrival. Stays when the preparer changes.
    using RunsBefore = std::function<bool(const QString &later, const QString &earlier)>;
    void setRunsBefore(RunsBefore rule) { runsBefore_ = std::move(rule); }
    // The threads that help the decoders: a preparer may give them parts of its own work too.
    // Made on the main thread when the link starts or before its first large message goes to a
    // decoder (null until then), kept until the decoders are gone.
    PartHelpers *decodeHelpers() const { return helpers_.get(); }
    // Messages of at least this many bytes are decoded off the main thread.
    static constexpr qsizetype kLargeMessage = 64 * 1024;
    // Threads that help the decoders with the strings of megabytes of a large message.
    static constexpr std::size_t kDecodeHelpers = 3;
    // The session's handler of received bytes: records the sender, drops data of devices that are
    // neither involved nor accepted (one printed line), decodes the message ("Error receiving
    // bonjour message: ..." when it does not decode) and calls the message handler.
    void handleReceivedData(const QByteArray &bytes, const peer::PeerInfo &sender);

    // The renewal of the local server's key and certificate, run on a background thread at every
    // start (the application installs Certificates::createLocalCertificate in the TLS folder;
    // null: none), with its announcement: called on the main thread before, the token it gives
    // lives until the renewal is done, so a TLS file server that starts meanwhile can wait for
    // the new pair.
    void setCertificateRenewal(std::function<void()> renew,
                               std::function<std::shared_ptr<void>()> announce = {});
    // The selected project's local server URL; empty without a selected project.
    QString currentLocalServer() const;

signals:
    void sessionChanged();
    void repeatingChanged(bool on);
    void arlogEnabledChanged(bool on);

private:
    // Payloads from this size on go out while their Base64 text is written.
    static constexpr qsizetype kSentWhileWritten = 1024 * 1024;
    // How long after the last large message the link counts as quiet: long enough for the
    // decoders to be done with what it brought.
    static constexpr int kQuietAfterMs = 2000;
    static std::vector<QString> sendWhileWritten(peer::PeerSession &session,
                                                 const VavoziriMessage &message,
                                                 const std::vector<QString> &ids,
                                                 KeptBuffers &buffers);
    void onFound(const peer::PeerInfo &peer);
    void onLost(const peer::PeerInfo &peer);
    void onConnected(const peer::PeerInfo &peer);
    // An involved device is greeted once per session: the status it announced before the user
    // accepted it takes effect, and it gets the project's server address. A device accepted and
    // involved while connected is greeted then, as if its session had just opened.
    void greet(const QString &id);
    void greetNewlyInvolved();

    AppPeerList &peers_;
    SelectedProject selectedProject_;
    // The buffers of large messages: the text of one going out, a frame read, a payload decoded.
    // A message takes those of one before it once their holders let them go, not fresh pages.
    // The session's io thread and the decoders use them too (safe on any thread), so they are
    // made first and go last.
    KeptBuffers buffers_;
    // Restarted by every large message in or out; when it runs out the link has gone quiet and
    // the kept buffers (tens of megabytes) go back to the system, the heap's trim on the pool.
    QTimer quiet_;
    // The decoders' and the follower's helpers with the strings of megabytes of a large message;
    // made when the session starts or the first large message goes to a decoder, whichever
    // comes first.
    std::unique_ptr<PartHelpers> helpers_;
    PartHelpers *ensureDecodeHelpers();
    // Decodes large messages while they arrive; the session's io thread hands them to it, so it
    // goes after the session.
    std::unique_ptr<ArrivalFollower> follower_;
    std::unique_ptr<peer::PeerSession> session_;
    bool repeating_ = false;
    bool arlog_ = false;
    MessagePreparer preparer_;
    RunsBefore runsBefore_;
    // Grows with every new handler: what was prepared for an older one is not delivered.
    std::uint64_t handlerGeneration_ = 0;
    // Messages not delivered yet, in the order they arrived; one runs once decoded and no
    // earlier one must go first (runsBefore_).
    struct Arrival;
    std::deque<std::shared_ptr<Arrival>> arrivals_;
    bool mayRunNow(std::size_t index) const;
    void deliverArrivals();
    QSet<QString> greeted_;
    // The last "ARLOG AVAILABLE" of each device not accepted yet: kept, not acted on, until the
    // user accepts the device.
    QHash<QString, std::pair<VavoziriMessage, peer::PeerInfo>> heldStatus_;
    // Runs on a background thread: the key generation takes a while.
    std::function<void()> renewCertificate_;
    std::function<std::shared_ptr<void>()> renewalAnnounced_;
    // Last: they finish what they decode, and join, before the rest of the link goes.
    std::vector<std::unique_ptr<SerialQueue>> decoders_;
    // Bytes each decoder has still to decode: a message goes to the least busy one, so a map
    // never waits behind a long snapshot while another decoder idles.
    std::vector<qsizetype> decoderBacklog_;
};

} // namespace vv
