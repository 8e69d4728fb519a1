#pragma once
// The framing of the peer link's TLS stream: a 4-byte big-endian payload length, a kind byte, then
// the payload. Pure functions: callable from any thread.

#include <array>
#include <cstdint>
#include <optional>

namespace vv::peer {

enum class FrameKind : std::uint8_t {
    Hello = 1,   // the first frame each side sends: who it is (JSON)
    Data = 2,    // one message of the application
    Goodbye = 3, // the sender closes the link on purpose
};

inline constexpr std::size_t kFrameHeaderSize = 5;
// Frames larger than this end the connection: no message of the application comes near it.
inline constexpr std::uint32_t kMaxFramePayload = 64u * 1024 * 1024;
// A device the user has not accepted yet sends its hello and a status message or two; its messages
// are dropped anyway, and it must not make us hold more.
inline constexpr std::uint32_t kMaxStrangerPayload = 16u * 1024;
// The hello is a few hundred bytes, and one beyond a beacon's size would not decode anyway.
inline constexpr std::uint32_t kMaxHelloPayload = 8u * 1024;

using FrameHeader = std::array<std::uint8_t, kFrameHeaderSize>;

inline FrameHeader frameHeader(FrameKind kind, std::uint32_t length) {
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(kind)};
}

inline std::uint32_t frameLength(const FrameHeader &h) {
    return (std::uint32_t(h[0]) << 24) | (std::uint32_t(h[1]) << 16) | (std::uint32_t(h[2]) << 8) |
           std::uint32_t(h[3]);
}

// The kind of a header, or nothing for a kind byte this version does not know.
inline std::optional<FrameKind> frameKind(const FrameHeader &h) {
    if (h[4] >= 1 && h[4] <= 3)
        return static_cast<FrameKind>(h[4]);
    return std::nullopt;
}

} // namespace vv::peer
