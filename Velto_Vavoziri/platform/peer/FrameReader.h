#pragma once
// Reads the frames of the peer link's stream (see Frame.h) from bytes that arrive in pieces of any
// size. It owns no socket and no TLS engine: the caller reads its stream straight into space(),
// then says with take() how many bytes came. The only thing it holds is the frame being read.
// One thread at a time.
//
// Limits, checked on the header before a byte of the payload is kept:
// - which kinds may come: before the peer's hello only a hello, after it anything but a hello;
// - the largest payload, which the caller sets (and may change between frames): a peer gets a
//   small one until the user accepted it.
// The payload is read straight into one buffer of the length the header announced (so never
// copied while it grows), allocated only once the header passed the limits above. Its pages are
// the kernel's until bytes land on them: a peer holds as much of our memory as it sent us, not as
// much as it claims it will send. A payload of megabytes takes huge pages where the kernel offers
// them, each once as many bytes came before it as it holds (so still at most twice what came). A
// large frame's buffer, once whoever got it let it go, serves the next frame of about its size,
// so a stream of large frames does not fault in fresh pages each time; given kept buffers (see
// KeptBuffers), a large frame takes one of those instead and goes back to them.

#include "platform/peer/Frame.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vv {
class KeptBuffers;
}

namespace vv::peer {

class FrameReader {
public:
    // Memory a frame may hold before as much of it came (in practice a page).
    static constexpr std::size_t kFirstPiece = 64 * 1024;
    // Payloads from this size on leave their buffer to the next frame.
    static constexpr qsizetype kKeepFrom = 1024 * 1024;

    struct Limits {
        bool helloDone = false;       // false: the next frame must be the peer's hello
        std::uint32_t maxPayload = 0; // bytes
    };

    enum class Result {
        More,  // nothing complete yet: read more into space()
        Frame, // a frame is complete: see kind() and takePayload()
        Error, // the stream broke a rule (see error()); nothing more may be read
    };

    enum class Error { None, UnknownKind, TooLarge, HelloExpected, SecondHello };

    explicit FrameReader(Limits limits, KeptBuffers *buffers = nullptr)
        : limits_(limits), buffers_(buffers) {}

    // Apply from the next header on; the frame being read keeps the limits of its header.
    void setLimits(Limits limits) { limits_ = limits; }
    const Limits &limits() const { return limits_; }

    // Where the next bytes of the stream go: the rest of the header, or room for the payload's
    // next bytes. Empty only after an error.
    std::span<char> space();
    // n bytes (at most space().size()) were written at the start of space().
    Result take(std::size_t n);
    // Copies bytes from the front of `bytes` until a frame is complete or an error is found;
    // `bytes` keeps what was not used. For callers that have the bytes in hand (tests, fuzzing).
    Result feed(std::string_view &bytes);

    // After Result::Frame: the frame's kind and its payload (moved out; the next take() starts
    // the next frame).
    FrameKind kind() const { return kind_; }
    QByteArray takePayload();

    // After Result::Error: what was wrong, and one line that says it (without the peer's name).
    Error error() const { return error_; }
    std::string errorText() const;

    // While a frame's payload arrives: the buffer it arrives in, of its whole length (shared: the
    // reader goes on writing through a pointer of its own), and how many of its bytes came.
    bool inPayload() const { return inPayload_; }
    QByteArray payloadSoFar() const { return payload_; }
    std::size_t payloadLength() const { return length_; }
    std::size_t payloadArrived() const { return payloadGot_; }

    // Some bytes of a frame arrived, not all of it.
    bool insideFrame() const { return headerGot_ > 0 || inPayload_; }
    // Bytes of memory held for the frame being read and for the next one.
    std::size_t buffered() const;

private:
    Result onHeader();
    Result fail(Error e);
    void makeRoom();

    Limits limits_;
    FrameHeader header_{};
    std::size_t headerGot_ = 0;
    bool inPayload_ = false;
    FrameKind kind_ = FrameKind::Data;
    std::uint32_t length_ = 0;   // announced by the header being read
    std::size_t payloadGot_ = 0; // bytes of the payload that arrived
    QByteArray payload_;         // length_ bytes, payloadGot_ of them arrived
    char *base_ = nullptr;       // where payload_'s bytes are written
    bool reused_ = false;        // payload_ is a former frame's buffer (all of it in memory)
    std::size_t hugeEnd_ = 0;    // payload_ may take huge pages up to here (0: none)
    std::size_t advisedTo_ = 0;  // and took them up to here
    QByteArray spare_;           // the last large payload, shared with its reader until it lets go
    KeptBuffers *buffers_;       // null: spare_ instead
    Error error_ = Error::None;
    std::uint8_t badKind_ = 0;
};

} // namespace vv::peer
