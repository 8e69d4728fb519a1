// One printed line per burst of events: which events are said, and the count of those that were
// not, at the next line.
#include "platform/log/OncePerBurst.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace vv;
using namespace std::chrono_literals;

TEST(OncePerBurst, SaysTheFirstOfABurstThenCountsUntilAPauseOrAMinute) {
    struct Case {
        const char *name;
        std::vector<int> at; // seconds
        std::vector<std::optional<std::size_t>> said;
    };
    const Case cases[] = {
        {"a lone event", {0}, {0}},
        {"a burst", {0, 1, 2, 3}, {0, {}, {}, {}}},
        {"two bursts", {0, 1, 2, 20, 21}, {0, {}, {}, 2, {}}},
        {"a pause of exactly the quiet time", {0, 10}, {0, 0}},
        {"a pause of almost the quiet time", {0, 9, 18}, {0, {}, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OncePerBurst burst(10s, 60s);
        const auto start = OncePerBurst::Clock::now();
        std::vector<std::optional<std::size_t>> said;
        for (int t : c.at)
            said.push_back(burst.note(start + std::chrono::seconds(t)));
        EXPECT_EQ(said, c.said);
    }

    // A burst that never pauses is said again each minute.
    OncePerBurst burst(10s, 60s);
    const auto start = OncePerBurst::Clock::now();
    std::vector<std::size_t> lines;
    for (int t = 0; t <= 125; t += 5)
        if (auto unsaid = burst.note(start + std::chrono::seconds(t)))
            lines.push_back(*unsaid);
    EXPECT_EQ(lines, (std::vector<std::size_t>{0, 11, 11}));
}
