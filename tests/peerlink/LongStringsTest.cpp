// A message's long string decoded while the message arrives must come out as decoding it after
// its last byte does, whatever the text holds and however its bytes come; a frame abandoned
// half-way ends the follow. And the follower of the link hands a message's decoder what it found
// only once it is done with it, or nothing.
#include "peerlink/LongStrings.h"
#include "peerlink/ArrivalFollower.h"
#include "peerlink/PartHelpers.h"
#include "peerlink/VavoziriMessage.h"
#include "platform/memory/KeptBuffers.h"
#include "platform/peer/ArrivingFrame.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace vv;

namespace {

QByteArray pattern(qsizetype n, unsigned seed) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 131 + seed * 17 + i / 4099) & 0xff);
    return b;
}

std::string base64(qsizetype n, unsigned seed) {
    return pattern(n, seed).toBase64().toStdString();
}

// A frame's buffer and a pointer to write its bytes through, taken before it is shared.
struct Feed {
    QByteArray buffer;
    char *to;
    std::shared_ptr<peer::ArrivingFrame> frame;

    explicit Feed(std::size_t size)
        : buffer(qsizetype(size), Qt::Uninitialized), to(buffer.data()),
          frame(std::make_shared<peer::ArrivingFrame>(buffer)) {}

    // Writes `text` in pieces of `piece` bytes, saying after each what arrived; stops (and
    // abandons the frame) after `upTo` bytes.
    void write(const std::string &text, std::size_t piece, std::size_t upTo) {
        for (std::size_t at = 0; at < std::min(upTo, text.size()); at += piece) {
            const std::size_t n = std::min({piece, text.size() - at, upTo - at});
            std::memcpy(to + at, text.data() + at, n);
            frame->setArrived(at + n);
        }
        if (upTo < text.size())
            frame->abandon();
    }
};

// What decoding the text gives: the message, or the error.
std::string decoded(const QByteArray &bytes, FollowedString *followed) {
    QString error;
    auto m = VavoziriMessage::fromJson(bytes, &error, nullptr, nullptr, followed);
    if (!m)
        return "error: " + error.toStdString();
    return m->type.toStdString() + "|" + m->view.toStdString() + "|" +
           (m->data ? m->data->toBase64().toStdString() : "none");
}

} // namespace

TEST(LongStrings, AStringFollowedWhileItArrivesDecodesAsAfterItsLastByte) {
    const std::string payload = base64(3 * 512 * 1024 + 1, 1);  // padded with "=="
    const std::string payload2 = base64(3 * 512 * 1024 + 2, 2); // padded with "="
    const std::string head =
        "{\n  \"type\" : \"ECHO\",\n  \"view\" : \"VAVOZIRI\",\n  \"data\" : \"";
    std::string broken = payload;
    broken[broken.size() / 2] = '\x01';
    struct Case {
        const char *name;
        std::string text;
        bool followed; // a Base64 string is found and decoded while the text arrives
    };
    const Case cases[] = {
        {"the link's own message", head + payload + "\"\n}", true},
        {"one character of padding", head + payload2 + "\"\n}", true},
        {"the payload first, other keys after",
         "{\"data\":\"" + payload + "\",\"type\":\"A\",\"view\":\"V\"}", true},
        {"escapes and a long plain string before it",
         R"({"type":"A\"\\","note":")" + std::string(20000, '.') + R"(","view":"V","data":")" +
             payload + "\"}",
         true},
        {"a control character half-way", head + broken + "\"\n}", false},
        {"no closing quote", head + payload, false},
        {"bad padding at its end", head + payload.substr(0, payload.size() - 3) + "=A=\"}", false},
        {"a long string that is no Base64",
         R"({"type":"A","view":"V","data":")" + std::string(2000000, '.') + "\"}", false},
        {"it begins where the first bytes end",
         R"({"type":"A","view":"V","note":")" + std::string(64 * 1024 - 40, '.') + R"(","data":")" +
             payload + "\"}",
         false},
    };
    PartHelpers helpers(2);
    for (const auto &c : cases) {
        const QByteArray whole = QByteArray::fromStdString(c.text);
        const std::string expected = decoded(whole, nullptr);
        for (const std::size_t piece :
             {std::size_t(16381), std::size_t(1024 * 1024 + 7), c.text.size()}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            Feed feed(c.text.size());
            std::optional<FollowedString> followed;
            std::thread follower(
                [&] { followed = followLongString(*feed.frame, nullptr, &helpers); });
            feed.write(c.text, piece, c.text.size());
            follower.join();
            EXPECT_EQ(followed.has_value() && followed->value.has_value(), c.followed);
            EXPECT_EQ(decoded(feed.buffer, followed ? &*followed : nullptr), expected);
        }
    }
}

TEST(LongStrings, AFrameAbandonedHalfWayEndsItsFollow) {
    const std::string text = R"({"type":"A","view":"V","data":")" + base64(1500000, 3) + "\"}";
    for (const std::size_t upTo : {std::size_t(100), text.size() / 2}) {
        SCOPED_TRACE(upTo);
        Feed feed(text.size());
        std::optional<FollowedString> followed{FollowedString{}};
        std::thread follower([&] { followed = followLongString(*feed.frame, nullptr, nullptr); });
        feed.write(text, 65536, upTo);
        follower.join();
        EXPECT_FALSE(followed.has_value());
    }
}

TEST(ArrivalFollower, ADecoderGetsWhatWasFoundOrNothingAndAFollowerNeverHoldsUp) {
    const std::string text = R"({"type":"A","view":"V","data":")" + base64(1500000, 4) + "\"}";
    const std::string expected = decoded(QByteArray::fromStdString(text), nullptr);
    KeptBuffers kept;
    PartHelpers helpers(2);
    {
        ArrivalFollower follower(&kept, &helpers);
        // Complete: whether its follower had begun or not, the decoder gets the message whole.
        Feed whole(text.size());
        follower.follow(whole.frame);
        whole.write(text, 100000, text.size());
        auto found = follower.take(whole.buffer);
        EXPECT_EQ(decoded(whole.buffer, found ? &*found : nullptr), expected);
        // Taken once: a second decoder of the same bytes finds nothing.
        EXPECT_FALSE(follower.take(whole.buffer).has_value());
        // One dropped once complete, and one whose end never comes: neither holds up the
        // follower's end (the test's hang watch would).
        Feed dropped(text.size()), unfinished(text.size());
        follower.follow(dropped.frame);
        follower.follow(unfinished.frame);
        dropped.write(text, 100000, text.size());
        follower.forget(dropped.buffer);
        unfinished.write(text.substr(0, 1000), 1000, 1000);
    }
}
