// Kept buffers: which kept buffer a take() hands out again (only one nobody else holds, with room
// for the size and not far more, the smallest that fits), how many are kept, and that a buffer
// handed out is not handed out twice while it is held, and that a released list keeps none.
#include "platform/memory/KeptBuffers.h"
#include "platform/memory/LargeBuffer.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace vv;

namespace {

constexpr qsizetype MB = 1024 * 1024;

struct Kept {
    qsizetype size;
    bool held; // someone besides the kept list still holds it
};

struct Case {
    std::string name;
    std::vector<Kept> kept; // in the order kept
    qsizetype take;
    std::optional<std::size_t> reused; // which kept buffer take() gives; none: a new one
    KeptBuffers::Fit fit = KeptBuffers::Fit::Loose;
};

TEST(KeptBuffersTest, TakeHandsOutAFreeKeptBufferThatFits) {
    const std::vector<Case> cases = {
        {"a free buffer of the size", {{16 * MB, false}}, 16 * MB, 0},
        {"a free larger buffer", {{21 * MB, false}}, 16 * MB, 0},
        {"a buffer still held", {{16 * MB, true}}, 16 * MB, std::nullopt},
        {"a buffer too small", {{16 * MB, false}}, 17 * MB, std::nullopt},
        {"a buffer far too large", {{40 * MB, false}}, 4 * MB, std::nullopt},
        {"the smallest that fits",
         {{30 * MB, false}, {12 * MB, false}, {16 * MB, false}},
         11 * MB,
         1},
        {"the free one of two", {{16 * MB, true}, {20 * MB, false}}, 16 * MB, 1},
        {"the oldest went beyond the count",
         {{30 * MB, false}, {3 * MB, true}, {3 * MB, true}, {3 * MB, true}},
         20 * MB,
         std::nullopt},
        {"small buffers are not kept", {{64 * 1024, false}}, 64 * 1024, std::nullopt},
        {"close fit: within an eighth more",
         {{17 * MB, false}},
         16 * MB,
         0,
         KeptBuffers::Fit::Close},
        {"close fit: half as much again is too much",
         {{24 * MB, false}},
         16 * MB,
         std::nullopt,
         KeptBuffers::Fit::Close},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KeptBuffers kept(3);
        std::vector<QByteArray> held;
        std::vector<const char *> where;
        for (const Kept &k : c.kept) {
            QByteArray b = largeBufferToFill(k.size);
            ASSERT_EQ(b.size(), k.size);
            where.push_back(b.constData());
            kept.keep(b);
            if (k.held)
                held.push_back(b);
        }
        const QByteArray got = kept.take(c.take, c.fit);
        EXPECT_EQ(got.size(), c.take);
        for (std::size_t i = 0; i < where.size(); ++i)
            EXPECT_EQ(got.constData() == where[i], c.reused == i) << "kept buffer " << i;
    }
}

TEST(KeptBuffersTest, ABufferIsHandedOutOnceUntilItIsFreeAgain) {
    KeptBuffers kept;
    QByteArray first = kept.take(8 * MB);
    kept.keep(first);
    kept.keep(first); // once only: a second reference would keep it from ever being free
    EXPECT_EQ(kept.idleBytes(), 0u);
    const char *at = first.constData();
    first = QByteArray();
    EXPECT_GE(kept.idleBytes(), std::size_t(8 * MB));

    QByteArray again = kept.take(8 * MB);
    EXPECT_EQ(again.constData(), at);
    // Taken, it is no longer kept: the next take gets a buffer of its own.
    QByteArray other = kept.take(8 * MB);
    EXPECT_NE(other.constData(), at);
    EXPECT_EQ(kept.idleBytes(), 0u);
    // Written through again, it is the taker's alone (no copy was made on the way).
    again[0] = 'x';
    EXPECT_EQ(again.constData(), at);
}

TEST(KeptBuffersTest, ReleaseKeepsNoneAndLeavesHeldBuffersAlone) {
    KeptBuffers kept;
    QByteArray free = kept.take(8 * MB), held = kept.take(8 * MB);
    held.fill('h');
    kept.keep(free);
    kept.keep(held);
    free = QByteArray();
    ASSERT_GE(kept.idleBytes(), std::size_t(8 * MB));

    EXPECT_TRUE(kept.release());
    EXPECT_EQ(kept.idleBytes(), 0u);
    EXPECT_TRUE(kept.takeKept(8 * MB).isNull());
    // The holder's buffer is untouched, and letting it go later does not bring it back.
    EXPECT_EQ(held.count('h'), 8 * MB);
    held = QByteArray();
    EXPECT_EQ(kept.idleBytes(), 0u);
    EXPECT_TRUE(kept.takeKept(8 * MB).isNull());
    EXPECT_FALSE(kept.release()); // nothing kept since
}

} // namespace
