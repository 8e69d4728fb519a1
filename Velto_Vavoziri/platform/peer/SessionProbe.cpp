// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/peer/SessionProbe.h"

#include "platform/peer/Connection.h"
#include "platform/peer/SessionCore.h"

#include <future>

namespace vv::peer {

bool SessionProbe::sendRaw(const QString &peerId, const QByteArray &bytes) {
    auto c = session_.impl_->liveConnection(peerId);
    if (!c)
        return false;
    auto payload = std::make_shared<const QByteArray>(bytes);
    asio::post(session_.impl_->io, [c, payload] { c->enqueueRaw(payload); });
    return true;
}

void SessionProbe::holdDials(bool held) {
    session_.impl_->dialsHeld = held;
}

void SessionProbe::dialAgain(const QString &peerId) {
    asio::post(session_.impl_->io, [impl = session_.impl_.get(), peerId] {
        auto it = impl->peers.find(peerId);
        if (it != impl->peers.end() && it->second.port != 0)
            impl->dial(peerId, it->second.address, it->second.port);
    });
}

std::size_t SessionProbe::openLinks() const {
    std::promise<std::size_t> result;
    auto done = result.get_future();
    asio::post(session_.impl_->io, [impl = session_.impl_.get(), &result] {
        result.set_value(impl->connections.size());
    });
    return done.get();
}

void SessionProbe::dropLink(const QString &peerId) {
    asio::post(session_.impl_->io, [impl = session_.impl_.get(), peerId] {
        auto it = impl->peers.find(peerId);
        if (it != impl->peers.end() && it->second.connection)
            it->second.connection->close(QString(), false);
    });
}

} // namespace vv::peer
