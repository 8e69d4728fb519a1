// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "HandMadePeer.h"

#include "platform/peer/Frame.h"

#include <optional>

namespace vv::test {

// Holds the blocking I/O context, the client TLS context and the stream built on both; stream is
// declared last, so it is destroyed before the contexts it uses.
struct HandMadePeer::Impl {
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    // Made once the context holds the certificate: a TLS session copies it when it is made.
    std::optional<asio::ssl::stream<asio::ip::tcp::socket>> stream;
};

HandMadePeer::HandMadePeer(std::shared_ptr<const peer::PeerIdentity> identity)
    : impl_(std::make_unique<Impl>()) {
    // The identity's PEM certificate and key go into the context, so the listener sees this peer's
    // own certificate in the handshake.
    impl_->tls.use_certificate(asio::buffer(identity->certificatePem()), asio::ssl::context::pem);
    impl_->tls.use_private_key(asio::buffer(identity->keyPem()), asio::ssl::context::pem);
    // Whatever certificate the listener shows is accepted.
    impl_->tls.set_verify_mode(asio::ssl::verify_none);
    impl_->stream.emplace(impl_->io, impl_->tls);
}

HandMadePeer::~HandMadePeer() = default;

bool HandMadePeer::connect(std::uint16_t port) {
    asio::error_code ec;
    impl_->stream->next_layer().connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (!ec)
        impl_->stream->handshake(asio::ssl::stream_base::client, ec);
    return !ec;
}

bool HandMadePeer::sendHello(const peer::Beacon &hello) {
    const std::string payload = peer::encodeBeacon(hello);
    // The header carries the payload's byte length; header and payload leave in a single write.
    const auto h = peer::frameHeader(peer::FrameKind::Hello, std::uint32_t(payload.size()));
    return sendRaw(QByteArray(reinterpret_cast<const char *>(h.data()), qsizetype(h.size())) +
                   QByteArray::fromStdString(payload));
}

bool HandMadePeer::sendRaw(const QByteArray &bytes) {
    asio::error_code ec;
    // Blocks until every byte is written or an error stops it.
    asio::write(*impl_->stream, asio::buffer(bytes.constData(), std::size_t(bytes.size())), ec);
    return !ec;
}

} // namespace vv::test
