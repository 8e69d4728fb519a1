// The frame reader on its own: frames from bytes cut anywhere, the rules a header is checked
// against before its payload is kept, memory that follows the bytes that came, not the length
// a header announces, and a large payload's buffer reused only once its reader let it go.
#include "platform/peer/FrameReader.h"

#include "platform/memory/KeptBuffers.h"
#include "platform/memory/LargeBuffer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vv::peer;

namespace {

std::string frame(std::uint8_t kind, std::string_view payload) {
    auto h = frameHeader(FrameKind::Data, std::uint32_t(payload.size()));
    h[4] = kind;
    return std::string(reinterpret_cast<const char *>(h.data()), h.size()) + std::string(payload);
}

std::string header(std::uint8_t kind, std::uint32_t length) {
    auto h = frameHeader(FrameKind::Data, length);
    h[4] = kind;
    return std::string(reinterpret_cast<const char *>(h.data()), h.size());
}

constexpr FrameReader::Limits kBeforeHello{false, 100};
constexpr FrameReader::Limits kAfterHello{true, 1000};

struct Read {
    std::vector<std::pair<FrameKind, std::string>> frames;
    std::string error; // empty: none
};

// Feeds the stream in pieces of `piece` bytes; after the first frame (the hello) the limits of
// an established link apply.
Read readAll(const std::string &stream, std::size_t piece) {
    FrameReader reader(kBeforeHello);
    Read out;
    for (std::size_t at = 0; at < stream.size() && out.error.empty(); at += piece) {
        std::string_view rest = std::string_view(stream).substr(at, piece);
        while (!rest.empty()) {
            auto r = reader.feed(rest);
            if (r == FrameReader::Result::Error) {
                out.error = reader.errorText();
                break;
            }
            if (r == FrameReader::Result::Frame) {
                QByteArray p = reader.takePayload();
                out.frames.emplace_back(reader.kind(), p.toStdString());
                reader.setLimits(kAfterHello);
            }
        }
    }
    return out;
}

} // namespace

TEST(FrameReader, FramesComeOutWholeWhereverTheBytesAreCut) {
    const std::string stream = frame(1, "{\"id\":\"a\"}") + frame(2, "") +
                               frame(2, std::string(999, 'x')) + frame(3, "") + frame(2, "last");
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(7),
                              std::size_t(1000), stream.size()}) {
        SCOPED_TRACE(piece);
        Read r = readAll(stream, piece);
        EXPECT_EQ(r.error, "");
        ASSERT_EQ(r.frames.size(), 5u);
        EXPECT_EQ(r.frames[0], std::make_pair(FrameKind::Hello, std::string("{\"id\":\"a\"}")));
        EXPECT_EQ(r.frames[1], std::make_pair(FrameKind::Data, std::string()));
        EXPECT_EQ(r.frames[2], std::make_pair(FrameKind::Data, std::string(999, 'x')));
        EXPECT_EQ(r.frames[3], std::make_pair(FrameKind::Goodbye, std::string()));
        EXPECT_EQ(r.frames[4], std::make_pair(FrameKind::Data, std::string("last")));
    }
}

TEST(FrameReader, AHeaderThatBreaksTheRulesIsAnErrorBeforeItsPayloadComes) {
    struct Case {
        const char *name;
        std::string stream;
        FrameReader::Error error;
        const char *text;
    };
    const std::string hello = frame(1, "{}");
    const Case cases[] = {
        {"unknown kind", header(9, 2), FrameReader::Error::UnknownKind, "unknown frame kind 9"},
        {"kind zero", hello + header(0, 0), FrameReader::Error::UnknownKind,
         "unknown frame kind 0"},
        {"hello over its limit", header(1, 101), FrameReader::Error::TooLarge,
         "a frame of 101 bytes exceeds the limit of 100 bytes"},
        {"data over its limit", hello + header(2, 1001), FrameReader::Error::TooLarge,
         "a frame of 1001 bytes exceeds the limit of 1000 bytes"},
        {"largest length", hello + header(2, 0xffffffffu), FrameReader::Error::TooLarge,
         "a frame of 4294967295 bytes exceeds the limit of 1000 bytes"},
        {"data first", header(2, 2), FrameReader::Error::HelloExpected, "data before the hello"},
        {"goodbye first", header(3, 0), FrameReader::Error::HelloExpected, "data before the hello"},
        {"second hello", hello + header(1, 2), FrameReader::Error::SecondHello, "a second hello"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Read r = readAll(c.stream, 1);
        EXPECT_EQ(r.error, c.text);
        FrameReader reader(kBeforeHello);
        std::string_view rest = c.stream;
        FrameReader::Result last = FrameReader::Result::More;
        while (!rest.empty() && last != FrameReader::Result::Error) {
            last = reader.feed(rest);
            if (last == FrameReader::Result::Frame)
                reader.setLimits(kAfterHello);
        }
        EXPECT_EQ(last, FrameReader::Result::Error);
        EXPECT_EQ(reader.error(), c.error);
        EXPECT_TRUE(reader.space().empty()); // nothing more is read
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(FrameReader, MemoryFollowsTheBytesThatCameNotTheAnnouncedLength) {
    constexpr std::uint32_t k64MiB = 64u * 1024 * 1024;
    FrameReader reader({true, k64MiB});
    std::string_view head;
    const std::string h = header(2, k64MiB);
    head = h;
    ASSERT_EQ(reader.feed(head), FrameReader::Result::More);
    EXPECT_TRUE(reader.insideFrame());
    EXPECT_EQ(reader.buffered(), 0u);

    const std::string chunk(1000, 'x');
    std::size_t got = 0;
    std::size_t most = 0;
    while (got < 4u * 1024 * 1024) {
        std::string_view rest = chunk;
        ASSERT_EQ(reader.feed(rest), FrameReader::Result::More);
        got += chunk.size();
        most = std::max(most, reader.buffered());
        // Never more than twice what came, and the first piece.
        ASSERT_LE(reader.buffered(), std::max(FrameReader::kFirstPiece, 2 * got) + 64) << got;
    }
    EXPECT_GE(most, got);

    // A frame whose payload is smaller than the first piece gets no more room than it needs.
    FrameReader small({true, 1000});
    const std::string whole = frame(2, "abc");
    std::string_view rest = whole;
    ASSERT_EQ(small.feed(rest), FrameReader::Result::Frame);
    EXPECT_EQ(small.takePayload(), QByteArray("abc"));
    EXPECT_FALSE(small.insideFrame());
}

// Bytes that differ from one position to the next and from one frame to the next, so that a
// byte out of place shows.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + seed * 31 + i / 4093) % 251);
    return s;
}

TEST(FrameReader, ALargePayloadsBufferServesTheNextFrameOnlyOnceLetGo) {
    // Payloads of megabytes are laid out for huge pages and read in pieces that stop at them.
    const std::size_t sizes[] = {std::size_t(FrameReader::kKeepFrom), 3 * 2 * 1024 * 1024 + 1000};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        FrameReader reader({true, std::uint32_t(4 * size)});
        auto read = [&](unsigned seed, std::size_t n) {
            const std::string whole = frame(2, pattern(n, seed));
            for (std::size_t at = 0; at < whole.size(); at += 70001) {
                std::string_view rest = std::string_view(whole).substr(at, 70001);
                const auto r = reader.feed(rest);
                EXPECT_EQ(r, at + 70001 >= whole.size() ? FrameReader::Result::Frame
                                                        : FrameReader::Result::More);
                EXPECT_TRUE(rest.empty());
            }
            return reader.takePayload();
        };
        auto is = [](const QByteArray &b, unsigned seed, std::size_t n) {
            return b.toStdString() == pattern(n, seed);
        };
        QByteArray first = read(1, size);
        const char *firstAt = first.constData();
        // Still held: the next frame goes elsewhere and leaves the first as it came.
        QByteArray second = read(2, size);
        EXPECT_NE(second.constData(), firstAt);
        EXPECT_TRUE(is(first, 1, size));
        EXPECT_TRUE(is(second, 2, size));
        // Let go: the next frame of about its size reuses it (second is the spare now).
        const char *secondAt = second.constData();
        first = QByteArray();
        second = QByteArray();
        QByteArray third = read(3, size - 10);
        EXPECT_EQ(third.constData(), secondAt);
        EXPECT_TRUE(is(third, 3, size - 10));
        // A frame far smaller than the spare does not keep it.
        third = QByteArray();
        EXPECT_TRUE(is(read(4, 10), 4, 10));
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(FrameReader, ALargeFrameTakesAFreeKeptBufferAndGoesBackToThem) {
    // The link's own buffers: the text of a message it sent serves the next frame it reads.
    constexpr std::size_t size = 3 * 2 * 1024 * 1024 + 1000;
    vv::KeptBuffers kept;
    FrameReader reader({true, std::uint32_t(2 * size)}, &kept);
    auto read = [&](unsigned seed) {
        const std::string whole = frame(2, pattern(size, seed));
        std::string_view rest = whole;
        EXPECT_EQ(reader.feed(rest), FrameReader::Result::Frame);
        return reader.takePayload();
    };
    QByteArray sent = vv::largeBufferToFill(qsizetype(size + 100));
    sent.fill('s');
    const char *sentAt = sent.constData();
    kept.keep(sent);
    // Still held (still going out): the frame goes elsewhere and leaves it as it is.
    QByteArray first = read(1);
    EXPECT_NE(first.constData(), sentAt);
    EXPECT_EQ(sent, QByteArray(qsizetype(size + 100), 's'));
    // Let go: the next frame takes it, and the frame before goes to the kept buffers.
    sent = QByteArray();
    QByteArray second = read(2);
    EXPECT_EQ(second.constData(), sentAt);
    EXPECT_EQ(second.toStdString(), pattern(size, 2));
    EXPECT_EQ(first.toStdString(), pattern(size, 1));
    const char *firstAt = first.constData();
    first = QByteArray();
    EXPECT_GE(kept.idleBytes(), size);
    EXPECT_EQ(kept.take(qsizetype(size)).constData(), firstAt);
    EXPECT_EQ(reader.buffered(), 0u); // the kept buffers are the link's, not the reader's
}

TEST(FrameReader, APayloadSharedWhileItArrivesIsTheOneDelivered) {
    // Whoever reads a large message as it arrives holds its buffer meanwhile: the rest of the
    // bytes must land in that buffer, not in a copy made for the reader.
    constexpr std::size_t size = 3 * 1024 * 1024 + 17;
    vv::KeptBuffers kept;
    for (vv::KeptBuffers *buffers : {static_cast<vv::KeptBuffers *>(nullptr), &kept}) {
        SCOPED_TRACE(buffers ? "kept buffers" : "its own buffers");
        FrameReader reader({true, std::uint32_t(2 * size)}, buffers);
        for (unsigned seed : {1u, 2u}) {
            const std::string whole = frame(2, pattern(size, seed));
            std::string_view rest = std::string_view(whole).substr(0, whole.size() / 2);
            ASSERT_EQ(reader.feed(rest), FrameReader::Result::More);
            ASSERT_TRUE(reader.inPayload());
            const QByteArray soFar = reader.payloadSoFar();
            EXPECT_EQ(reader.payloadArrived(), whole.size() / 2 - kFrameHeaderSize);
            EXPECT_EQ(soFar.size(), qsizetype(size));
            rest = std::string_view(whole).substr(whole.size() / 2);
            ASSERT_EQ(reader.feed(rest), FrameReader::Result::Frame);
            const QByteArray payload = reader.takePayload();
            EXPECT_EQ(payload.constData(), soFar.constData());
            EXPECT_EQ(soFar.toStdString(), pattern(size, seed));
        }
    }
}

TEST(FrameReader, NewLimitsApplyFromTheNextHeader) {
    FrameReader reader({true, 10});
    const std::string first = header(2, 8) + "1234";
    std::string_view rest = first;
    ASSERT_EQ(reader.feed(rest), FrameReader::Result::More);
    reader.setLimits({true, 4}); // the frame under way keeps the limit of its header
    const std::string more = "5678" + frame(2, "12345");
    rest = more;
    ASSERT_EQ(reader.feed(rest), FrameReader::Result::Frame);
    EXPECT_EQ(reader.takePayload(), QByteArray("12345678"));
    EXPECT_EQ(reader.feed(rest), FrameReader::Result::Error);
    EXPECT_EQ(reader.errorText(), "a frame of 5 bytes exceeds the limit of 4 bytes");
}
