/*
 * Tests the Router's pattern matching and its percent decoding. Routes are added in order. match()
 * returns the Route that fits a method and path, or null, and fills a vector of name and value
 * pairs with the decoded parameters.
 */
#include "platform/http/Router.h"
#include "platform/http/Request.h"

#include <gtest/gtest.h>

using namespace vv::http;

namespace {

// These handlers do nothing and never answer. The tests only check which route matched, and never
// call them.
Handler noop() {
    return [](const Request &, Responder) {};
}

} // namespace

TEST(Router, MatchesPatternsAndCollectsDecodedParameters) {
    Router router;
    router.add("GET", "/status", noop());
    router.add("POST", "/run/*", noop());
    router.add("GET", "/items/:id/parts/:part", noop());
    router.add("GET", "/files/**", noop());

    struct Case {
        const char *method;
        const char *path;
        int route; // index in add order, -1: none
        std::vector<std::pair<std::string, std::string>> params;
    };
    // A trailing slash is ignored. `*` takes exactly one segment, and `:name` takes one named
    // segment. `**` takes the rest of the path, even none: "/files" gives an empty value.
    const Case cases[] = {
        {"GET", "/status", 0, {}},
        {"HEAD", "/status", 0, {}}, // HEAD falls back to GET
        {"POST", "/status", -1, {}},
        {"GET", "/status/", 0, {}},
        {"GET", "/statusx", -1, {}},
        {"POST", "/run/scan", 1, {{"*", "scan"}}},
        {"POST", "/run/scan/", 1, {{"*", "scan"}}},
        {"POST", "/run/a%20b", 1, {{"*", "a b"}}},
        {"POST", "/run", -1, {}},
        {"POST", "/run/a/b", -1, {}},
        {"GET", "/items/7/parts/wheel", 2, {{"id", "7"}, {"part", "wheel"}}},
        {"GET", "/items/7/parts", -1, {}},
        {"GET", "/files/img/a.png", 3, {{"**", "img/a.png"}}},
        {"GET", "/files", 3, {{"**", ""}}},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<std::string, std::string>> params;
        const Route *r = router.match(c.method, c.path, params);
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        if (c.route < 0) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        // The segments of each route in add order, so a case's route index picks the pattern the
        // match must return.
        const std::vector<std::vector<std::string>> all = {
            {"status"}, {"run", "*"}, {"items", ":id", "parts", ":part"}, {"files", "**"}};
        EXPECT_EQ(r->segments, all[size_t(c.route)]);
        EXPECT_EQ(params, c.params);
    }
}

TEST(Router, PercentDecodingRefusesBrokenEscapesAndNul) {
    std::string out;
    EXPECT_TRUE(percentDecode("/a%20b%2Fc", out));
    EXPECT_EQ(out, "/a b/c");
    // The cases are an escape cut short, non-hex digits, an encoded NUL and a lone percent sign.
    // %2F above decodes to a slash.
    for (const char *bad : {"/a%2", "/a%zz", "/a%00b", "%"})
        EXPECT_FALSE(percentDecode(bad, out)) << bad;
}
