// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/peer/SessionProbe.h"

#include "platform/peer/Connection.h"
#include "platform/peer/SessionCore.h"

#include <future>

namespace vv::peer {

// The bytes are copied into a shared block so that the task posted to the io thread owns them
// after this call returns; true only means a live link was found when asked.
bool SessionProbe::sendRaw(const QString &peerId, const QByteArray &bytes) {
    auto c = session_.impl_->links.liveConnection(peerId);
    if (!c)
        return false;
    auto payload = std::make_shared<const QByteArray>(bytes);
    asio::post(session_.impl_->io, [c, payload] { c->enqueueRaw(payload); });
    return true;
}

void SessionProbe::holdDials(bool held) {
    session_.impl_->discovery.holdDials(held);
}

void SessionProbe::dialAgain(const QString &peerId) {
    // The peer's listening address is looked up on the io thread when the task runs; if discovery
    // has none for the peer, nothing is dialled.
    asio::post(session_.impl_->io, [impl = session_.impl_.get(), peerId] {
        if (auto at = impl->discovery.listeningAt(peerId))
            impl->links.dial(peerId, at->address(), at->port());
    });
}

std::size_t SessionProbe::openLinks() const {
    std::promise<std::size_t> result;
    auto done = result.get_future();
    // The calling thread blocks on the future until the io thread has counted, which keeps the
    // by-reference capture of result valid.
    asio::post(session_.impl_->io, [impl = session_.impl_.get(), &result] {
        result.set_value(impl->links.openLinks());
    });
    return done.get();
}

bool SessionProbe::readingFrame(const QString &peerId) const {
    std::promise<bool> result;
    auto done = result.get_future();
    // peerId is captured by reference for the same reason: done.get() holds this frame until the
    // task has run.
    asio::post(session_.impl_->io, [impl = session_.impl_.get(), &peerId, &result] {
        auto c = impl->links.liveConnection(peerId);
        result.set_value(c && c->readingFrame());
    });
    return done.get();
}

void SessionProbe::dropLink(const QString &peerId) {
    asio::post(session_.impl_->io, [impl = session_.impl_.get(), peerId] {
        // If the link is already gone by the time the task runs, nothing is closed.
        if (auto c = impl->links.liveConnection(peerId))
            c->close(QString(), false);
    });
}

} // namespace vv::peer
