#pragma once
// Puts the answers of one connection into bytes: the head (status line, the "server",
// "content-length", "date" and "connection" headers the connection owns, then the response's
// own), a body of up to kInlineBodyBytes copied behind it (a small file is read at once), a larger
// body from memory that leaves in the same write, and a file body sent afterwards without
// blocking: on a plain socket the kernel copies the file pages (sendfile); through TLS the file is
// encrypted from a mapping of it the loop keeps (or, where files cannot be mapped, read a piece at
// a time into a buffer borrowed from the loop), and the records go straight to the socket (see
// sendFile).
// It does no waiting of its own: the connection writes buffers(), then calls sendFile() until it
// is done, waiting for room on the socket when told to.
//
// Threads: the connection's event loop.

#include "platform/http/FileBuffers.h"
#include "platform/http/MappedFile.h"
#include "platform/http/Response.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <cstdint>
#include <memory>
#include <openssl/types.h>
#include <string>
#include <vector>

namespace vv::http {

class ResponseWriter {
public:
    // Bodies up to this size are copied behind the head and leave in one write.
    static constexpr uint64_t kInlineBodyBytes = 64 * 1024;

    // What the connection says about itself in the head.
    struct Framing {
        bool closeAfter = false;  // "connection: close"
        bool http10 = false;      // "connection: keep-alive" (unless closing)
        bool headRequest = false; // the answer to HEAD carries no body
    };

    enum class FileStep {
        Done,         // the file body is out
        WaitWritable, // the socket is full: call again when it has room
        Failed,       // the client went away, the file failed or shrank: the connection ends
    };

    // The socket under the stream, plain or TLS.
    using Socket = asio::ip::tcp::socket::lowest_layer_type;

    // buffers, maps: the loop's, for the file bodies sent through TLS.
    ResponseWriter(std::string serverName, FileBuffers &buffers, FileMaps &maps)
        : serverName_(std::move(serverName)), buffers_(buffers), maps_(maps) {}

    // Makes the head and the body that goes with it ready. False when a small file could not be
    // read whole: the length the head promises cannot be kept, so the connection ends.
    bool prepare(Response &&response, Framing framing);
    // The head and a body from memory, to be written together.
    std::array<asio::const_buffer, 2> buffers() const {
        return {asio::buffer(head_), asio::buffer(body_)};
    }
    // Whether a file body follows buffers().
    bool hasFile() const { return file_ != nullptr; }
    // Sends what the socket takes of the file body. The socket must be non-blocking; `tls` is the
    // stream's engine, or null on a plain socket. The same call picks up where the last one left.
    FileStep sendFile(Socket &socket, SSL *tls);
    // After the whole answer is out, on the loop's thread: lets go of the body and gives the file
    // buffer back.
    void release();

private:
    bool readInline(const FileBody &file);
    FileStep sendFileTls(Socket &socket, SSL *tls);
    FileStep sendFilePlain(Socket &socket);
    // Makes the next piece of the file ready at piece(): its length, 0 when the file ended early
    // or failed.
    size_t nextPiece();
    // The mapped file is shorter now than the end of the piece under way.
    bool shrunk() const;
    size_t readPiece();
    const char *piece() const {
        return map_ ? map_->data() + (fileOffset_ - pieceLeft_ - pieceAt_) : piece_.get();
    }
    void endDirectWrites(SSL *tls);
    // Room for four whole TLS records (16 KiB of text each, with their framing and tag).
    static constexpr int kGatherBytes = 4 * (16 * 1024 + 256);

    std::string serverName_;
    FileBuffers &buffers_;
    FileMaps &maps_;
    std::string head_; // and a body copied behind it
    std::string body_;
    std::shared_ptr<FileBody> file_;
    uint64_t fileOffset_ = 0;
    uint64_t fileRemaining_ = 0;
    // TLS: the mapping of the file while a body is under way, or (when it cannot be mapped) the
    // buffer borrowed from buffers_ that the piece not yet written was read into.
    std::shared_ptr<MappedFile> map_;
    bool mapTried_ = false;
    std::unique_ptr<char[]> piece_;
    size_t pieceAt_ = 0;   // where the part not yet written starts
    size_t pieceLeft_ = 0; // and its length
    bool directWrites_ = false;
};

} // namespace vv::http
