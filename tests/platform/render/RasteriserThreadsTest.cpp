// The software rasteriser's threads: half the cores, at least one and at most four, and a choice
// made in the environment stands.
#include "platform/render/RasteriserThreads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using vv::sg::limitRasteriserThreads;
using vv::sg::rasteriserThreads;

// Each case's thread count is half the cores, rounded down, then raised to 1 or lowered to 4: 3
// cores give 1, 6 give 3, and 9 give 4. Zero cores still give one thread.
TEST(RasteriserThreads, HalfTheCoresWithinOneAndFour) {
    const struct {
        int cores, threads;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 3}, {8, 4}, {9, 4}, {64, 4}};
    for (const auto &c : cases)
        EXPECT_EQ(rasteriserThreads(c.cores), c.threads) << c.cores << " cores";
}

TEST(RasteriserThreads, AskedForUnlessTheEnvironmentChoseAlready) {
    const char *outer = std::getenv("LP_NUM_THREADS");
    const std::optional<std::string> kept =
        outer ? std::optional<std::string>(outer) : std::nullopt;

    ::unsetenv("LP_NUM_THREADS");
    limitRasteriserThreads();
    const char *asked = std::getenv("LP_NUM_THREADS");
    ASSERT_NE(asked, nullptr);
    const int threads = std::atoi(asked);
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, 4);

    ::setenv("LP_NUM_THREADS", "7", 1);
    limitRasteriserThreads();
    EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "7");

    if (kept)
        ::setenv("LP_NUM_THREADS", kept->c_str(), 1);
    else
        ::unsetenv("LP_NUM_THREADS");
}
