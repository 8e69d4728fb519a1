#include "platform/http/ResponseWriter.h"

#include <cerrno>
#include <ctime>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vv::http {
namespace {

const std::string &currentDate() {
    thread_local time_t second = -1;
    thread_local std::string text;
    time_t now = ::time(nullptr);
    if (now != second) {
        second = now;
        text = httpDate(now);
    }
    return text;
}

} // namespace

bool ResponseWriter::prepare(Response &&r, Framing framing) {
    bool noBody =
        framing.headRequest || r.omitBody || r.status == 304 || r.status == 204 || r.status < 200;
    uint64_t length = r.contentLength ? *r.contentLength : r.bodyLength();
    head_.clear();
    head_ += "HTTP/1.1 ";
    head_ += std::to_string(r.status);
    head_ += ' ';
    head_ += reasonPhrase(r.status);
    head_ += "\r\nserver: ";
    head_ += serverName_;
    head_ += "\r\ncontent-length: ";
    head_ += std::to_string(length);
    head_ += "\r\ndate: ";
    head_ += currentDate();
    if (framing.closeAfter)
        head_ += "\r\nconnection: close";
    else if (framing.http10)
        head_ += "\r\nconnection: keep-alive";
    head_ += "\r\n";
    for (const auto &h : r.headers) {
        if (equalsIgnoringCase(h.name, "content-length") || equalsIgnoringCase(h.name, "date") ||
            equalsIgnoringCase(h.name, "server") || equalsIgnoringCase(h.name, "connection"))
            continue;
        head_ += h.name;
        head_ += ": ";
        head_ += h.value;
        head_ += "\r\n";
    }
    head_ += "\r\n";
    body_.clear();
    file_.reset();
    if (noBody)
        return true;
    if (r.file) {
        if (r.file->length <= kInlineBodyBytes)
            return readInline(*r.file);
        file_ = std::move(r.file);
        fileOffset_ = file_->offset;
        fileRemaining_ = file_->length;
        pieceAt_ = 0;
        pieceLeft_ = 0;
        mapTried_ = false;
    } else if (r.body.size() <= kInlineBodyBytes) {
        head_ += r.body;
    } else {
        body_ = std::move(r.body);
    }
    return true;
}

bool ResponseWriter::readInline(const FileBody &file) {
    size_t at = head_.size();
    head_.resize(at + file.length);
    uint64_t done = 0;
    while (done < file.length) {
        ssize_t n = ::pread(file.fd(), head_.data() + at + done, file.length - done,
                            off_t(file.offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // the file shrank or failed under us
        done += uint64_t(n);
    }
    return true;
}

ResponseWriter::FileStep ResponseWriter::sendFile(Socket &socket, SSL *tls) {
    return tls ? sendFileTls(socket, tls) : sendFilePlain(socket);
}

ResponseWriter::FileStep ResponseWriter::sendFileTls(Socket &socket, SSL *ssl) {
    // Records go straight to the socket while the file streams out: the stream's own path copies
    // each record into its memory pair and out again and writes it alone, which costs as much as
    // the encryption. Nothing reads meanwhile (one request at a time), and the pair is put back
    // before the next answer.
    // Four records gather before they leave together: one write per record cost more in the
    // kernel than the copy into the gathering buffer. Eight to a write, or a gathering buffer
    // kept from body to body instead of one allocated per body, measured no less CPU per GB.
    if (!directWrites_) {
        asio::error_code ec;
        socket.native_non_blocking(true, ec);
        BIO *socketBio = ::BIO_new_socket(socket.native_handle(), BIO_NOCLOSE);
        BIO *gather = ::BIO_new(::BIO_f_buffer());
        if (ec || !socketBio || !gather || BIO_set_write_buffer_size(gather, kGatherBytes) <= 0) {
            ::BIO_free(socketBio);
            ::BIO_free(gather);
            return FileStep::Failed;
        }
        ::SSL_set0_wbio(ssl, ::BIO_push(gather, socketBio)); // the pair stays as the read side
        directWrites_ = true;
    }
    // The library copies each record's text before it encrypts it in place, so it may as well
    // copy it from the file's pages where they are mapped: read into a buffer first, the file
    // was copied twice, and the read cost about a quarter of the CPU per GB. The mapping stays
    // with the loop from body to body, so its pages are touched once, not faulted in per body
    // (a mapping per body, even with its pages populated up front, cost 2.5 to 3 times the CPU
    // per GB of the reads).
    for (;;) {
        if (pieceLeft_ == 0) {
            if (fileRemaining_ == 0) {
                if (map_ && shrunk())
                    return FileStep::Failed; // the last records may hold zeros past its end
                // The last records may still wait in the gathering buffer.
                BIO *out = ::SSL_get_wbio(ssl);
                if (BIO_flush(out) <= 0)
                    return BIO_should_retry(out) ? FileStep::WaitWritable : FileStep::Failed;
                endDirectWrites(ssl);
                return FileStep::Done;
            }
            size_t n = nextPiece();
            if (n == 0)
                return FileStep::Failed; // the length the head promised cannot be kept
            fileOffset_ += n;
            fileRemaining_ -= n;
            pieceAt_ = 0;
            pieceLeft_ = n;
        }
        ::ERR_clear_error();
        int n;
        if (map_) {
            if (map_->spoilt() || shrunk())
                return FileStep::Failed;
            MappedFile::Reading reading(*map_, socket.native_handle());
            n = ::SSL_write(ssl, piece() + pieceAt_, int(pieceLeft_));
            if (reading.faulted()) {
                map_->spoil();
                ::ERR_clear_error();
                return FileStep::Failed; // nothing read as zeros left: the socket is shut
            }
        } else {
            n = ::SSL_write(ssl, piece() + pieceAt_, int(pieceLeft_));
        }
        if (n > 0) {
            pieceAt_ += size_t(n);
            pieceLeft_ -= size_t(n);
            continue;
        }
        if (::SSL_get_error(ssl, n) == SSL_ERROR_WANT_WRITE)
            return FileStep::WaitWritable; // the same write is tried again then
        ::ERR_clear_error();
        return FileStep::Failed; // the client went away, or the library failed
    }
}

// Past a shorter file's new end the rest of its last page reads as zeros without a fault, so a
// file that shrank since it was mapped is looked for before the records made from the piece leave.
bool ResponseWriter::shrunk() const {
    struct stat now;
    return ::fstat(file_->fd(), &now) != 0 || uint64_t(now.st_size) < fileOffset_;
}

size_t ResponseWriter::nextPiece() {
    size_t piece = size_t(std::min<uint64_t>(fileRemaining_, FileBuffers::kBytes));
    if (!mapTried_) {
        mapTried_ = true;
        map_ = maps_.find(file_->fd());
        if (map_ && fileOffset_ + fileRemaining_ > map_->size())
            return 0; // the file is shorter than the answer promised
    }
    if (map_)
        return piece;
    if (!piece_)
        piece_ = buffers_.take();
    return readPiece();
}

size_t ResponseWriter::readPiece() {
    size_t piece = size_t(std::min<uint64_t>(fileRemaining_, FileBuffers::kBytes));
    ssize_t n;
    do {
        n = ::pread(file_->fd(), piece_.get(), piece, off_t(fileOffset_));
    } while (n < 0 && errno == EINTR);
    return n > 0 ? size_t(n) : 0;
}

ResponseWriter::FileStep ResponseWriter::sendFilePlain(Socket &socket) {
    // The kernel copies file pages to the socket; the loop only waits for room.
    int sock = socket.native_handle();
    while (fileRemaining_ > 0) {
        off_t off = off_t(fileOffset_);
        ssize_t n = ::sendfile(sock, file_->fd(), &off,
                               size_t(std::min<uint64_t>(fileRemaining_, 1u << 30)));
        if (n > 0) {
            fileOffset_ += uint64_t(n);
            fileRemaining_ -= uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return FileStep::WaitWritable;
        return FileStep::Failed;
    }
    return FileStep::Done;
}

// Gives the TLS stream its own write side back (the memory pair, which is also the read side and
// so still held by the library).
void ResponseWriter::endDirectWrites(SSL *ssl) {
    if (!directWrites_)
        return;
    BIO *pair = ::SSL_get_rbio(ssl);
    ::BIO_up_ref(pair);
    ::SSL_set0_wbio(ssl, pair); // frees the gathering and socket BIOs, which leave the socket open
    directWrites_ = false;
}

void ResponseWriter::release() {
    file_.reset();
    body_.clear();
    if (body_.capacity() > kInlineBodyBytes)
        body_.shrink_to_fit();
    pieceLeft_ = 0;
    map_.reset();
    buffers_.give(std::move(piece_));
}

} // namespace vv::http
