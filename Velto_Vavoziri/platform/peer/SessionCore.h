#pragma once
// What a PeerSession is made of: its io thread and TLS context, and the parts it wires together
// (SessionParts.h): discovery and the link table, which talk through small interfaces, and the
// events they raise for the main thread.
//
// Threads: the parts run on the io thread; the facade (PeerSession.cpp) posts to it, and reads
// only what the parts say may be read from any thread.

// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/memory/KeptBuffers.h"
#include "platform/peer/Discovery.h"
#include "platform/peer/LinkTable.h"
#include "platform/peer/PeerSession.h"
#include "platform/peer/SessionEvents.h"
#include "platform/peer/SessionParts.h"

#include <QUuid>
#include <optional>
#include <thread>

namespace vv::peer {

struct PeerSession::Impl {
    // The io thread. Declared first so that it is destroyed last: the sockets of the parts
    // deregister from it.
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    asio::ssl::context tls{asio::ssl::context::tls};
    // The links' large buffers where the configuration names none (declared before the parts
    // that use them, so that it goes after them).
    KeptBuffers ownBuffers;

    const LocalPeer local;
    SessionEvents events;
    LinkTable links{io, tls, local, events};
    Discovery discovery{io, local, events, links};
    bool bound = false; // io thread: after the first successful start

    Impl(SessionConfig config, SessionCallbacks callbacks)
        : local{withBuffers(std::move(config), ownBuffers),
                QUuid::createUuid().toString(QUuid::WithoutBraces)},
          events(std::move(callbacks)) {
        links.tellPeersTo(discovery);
    }

    static SessionConfig withBuffers(SessionConfig config, KeptBuffers &own) {
        if (!config.buffers)
            config.buffers = &own;
        return config;
    }

    // Io thread (PeerSession.cpp).
    bool setUpTls(QString *error);
    bool bind(QString *error);
    // Starts advertising and browsing, binding first when never bound; on failure says why.
    QString start();
    void shutdown();
};

} // namespace vv::peer
