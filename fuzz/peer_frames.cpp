// The frame reader of the peer link, fed a stream cut into pieces. The first byte chooses the
// cuts and whether the hello came, the next four the payload limit (at most the link's own);
// the rest is the stream. The reader must never hold more than twice the payload bytes that came
// (or its first piece), never hand on a frame over the limit of its header, and the frames it
// hands on, framed again, must be the bytes it read. Hellos also go through the beacon decoder.
#include "platform/peer/Beacon.h"
#include "platform/peer/FrameReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace vv::peer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 5)
        return 0;
    const std::uint8_t mode = data[0];
    std::uint32_t limit = (std::uint32_t(data[1]) << 24) | (std::uint32_t(data[2]) << 16) |
                          (std::uint32_t(data[3]) << 8) | std::uint32_t(data[4]);
    limit = std::min(limit, kMaxFramePayload);
    const std::string_view stream(reinterpret_cast<const char *>(data) + 5, size - 5);

    FrameReader reader({(mode & 1) != 0, limit});
    std::string echoed;      // the frames handed on, framed again
    std::size_t payload = 0; // payload bytes of the frame under way that came so far
    std::size_t consumed = 0;
    // Pieces of 1 to 64 bytes in a pattern the mode chooses, or everything the reader takes.
    const std::size_t step = (mode >> 1) & 63;
    std::size_t cut = 0;
    while (consumed < stream.size()) {
        auto to = reader.space();
        if (to.empty())
            std::abort(); // only an error ends the reading, and that leaves the loop below
        std::size_t n = std::min(to.size(), stream.size() - consumed);
        if (step != 0)
            n = std::min(n, 1 + (cut++ * step) % 64);
        std::memcpy(to.data(), stream.data() + consumed, n);
        consumed += n;
        // Room for payload bytes is made only once a header has been read whole.
        if (reader.buffered() > 0)
            payload += n;
        const auto r = reader.take(n);
        if (reader.buffered() > std::max(FrameReader::kFirstPiece, 2 * payload) + 64)
            std::abort(); // memory beyond what came
        if (r == FrameReader::Result::Error) {
            if (!reader.space().empty() || reader.errorText().empty())
                std::abort();
            return 0;
        }
        if (r == FrameReader::Result::Frame) {
            const FrameKind kind = reader.kind();
            const QByteArray p = reader.takePayload();
            if (std::uint32_t(p.size()) > reader.limits().maxPayload)
                std::abort();
            const auto h = frameHeader(kind, std::uint32_t(p.size()));
            echoed.append(reinterpret_cast<const char *>(h.data()), h.size());
            echoed.append(p.constData(), std::size_t(p.size()));
            if (kind == FrameKind::Hello) {
                std::string error;
                (void)decodeBeacon(p.constData(), std::size_t(p.size()), &error);
            }
            reader.setLimits({true, limit});
            payload = 0;
        }
    }
    // Whatever was read past the last whole frame belongs to the frame under way.
    if (stream.substr(0, echoed.size()) != echoed)
        std::abort();
    return 0;
}
