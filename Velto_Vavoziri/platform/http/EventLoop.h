#pragma once
// One of the server's event loops: an io_context that one thread of the server runs, and the
// connections it serves. The list holds them weakly (a connection lives as long as its pending
// operations), so that the server's stop can close those still open once the loop has ended.
//
// Threads: the list under its mutex, from any thread (a connection is added by the thread that
// accepted it and leaves from its own loop); the file buffers and maps from the loop's thread
// alone; the context as Asio allows.

#include "platform/http/FileBuffers.h"
#include "platform/http/MappedFile.h"

#include <asio.hpp>
#include <list>
#include <memory>
#include <mutex>

namespace vv::http {

class Connection;

struct EventLoop {
    std::mutex mutex;
    std::list<std::weak_ptr<Connection>> connections;
    // Lent to its connections while they send a file through TLS; only its thread touches it.
    FileBuffers fileBuffers;
    // The files its connections sent through TLS last, mapped; only its thread touches them.
    FileMaps fileMaps;
    // Declared last, destroyed first: pending handlers release their connections while the list
    // they unregister from still exists.
    asio::io_context context{1};
};

} // namespace vv::http
