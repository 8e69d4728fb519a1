// The vector kernels of the peer link's Base64 against the scalar one: the same text for the
// same bytes at every length, and the same bytes, and the same stop, for any text.
#include "peerlink/Base64.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vv::base64::Kernel;
namespace base64 = vv::base64;

namespace {

struct NamedKernel {
    Kernel kernel;
    const char *name;
};

// The vector kernels this processor runs (another machine may run fewer).
std::vector<NamedKernel> vectorKernels() {
    std::vector<NamedKernel> out;
    for (NamedKernel k : {NamedKernel{Kernel::Avx2, "AVX2"}})
        if (base64::runs(k.kernel))
            out.push_back(k);
    return out;
}

// Every byte value at every position of the vector step (24 bytes) and more, 256 steps long.
std::vector<unsigned char> everyByteEverywhere() {
    std::vector<unsigned char> b(48 * 256);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<unsigned char>(i / 48 + i * 7);
    return b;
}

// Group counts around every step size and the narrower kernels' own thresholds.
std::vector<std::size_t> groupCounts() {
    std::vector<std::size_t> n;
    for (std::size_t g = 0; g <= 70; ++g)
        n.push_back(g);
    n.insert(n.end(), {255, 256, 257, 1000, 4090}); // all within everyByteEverywhere() from byte 5
    return n;
}

constexpr char kGuard = '\x5a';
constexpr std::size_t kGuardBytes = 64;

TEST(Base64Kernels, EncodeAsTheScalarKernelDoesAtEveryLength) {
    const auto kernels = vectorKernels();
    if (kernels.empty())
        GTEST_SKIP() << "this processor runs no vector kernel";
    const auto bytes = everyByteEverywhere();
    for (const auto &k : kernels) {
        for (std::size_t offset : {0, 1, 5}) {
            for (std::size_t groups : groupCounts()) {
                SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(groups) +
                             " groups from byte " + std::to_string(offset));
                std::string want(groups * 4 + kGuardBytes, kGuard), got = want;
                base64::encodeGroups(bytes.data() + offset, groups, want.data(), Kernel::Scalar);
                base64::encodeGroups(bytes.data() + offset, groups, got.data(), k.kernel);
                ASSERT_EQ(got, want); // the guard after the text too: nothing written past it
            }
        }
    }
}

TEST(Base64Kernels, DecodeAsTheScalarKernelDoesAtEveryLength) {
    const auto kernels = vectorKernels();
    if (kernels.empty())
        GTEST_SKIP() << "this processor runs no vector kernel";
    const auto bytes = everyByteEverywhere();
    std::string text(bytes.size() / 3 * 4, '\0');
    base64::encodeGroups(bytes.data(), bytes.size() / 3, text.data(), Kernel::Scalar);
    const auto *chars = reinterpret_cast<const unsigned char *>(text.data());
    for (const auto &k : kernels) {
        for (std::size_t groups : groupCounts()) {
            SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(groups) + " groups");
            std::vector<unsigned char> got(groups * 3 + kGuardBytes, kGuard);
            ASSERT_EQ(base64::decodeGroups(chars, groups, got.data(), k.kernel), groups);
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + long(groups * 3), got.begin()));
            for (std::size_t i = groups * 3; i < got.size(); ++i)
                ASSERT_EQ(got[i], static_cast<unsigned char>(kGuard)) << "written past at " << i;
        }
    }
}

TEST(Base64Kernels, EveryByteAtEveryPositionStopsWhereTheScalarKernelStops) {
    // Five vector steps and a scalar tail: a stray byte anywhere must end the decoded groups
    // just before its own, and the groups before must be right.
    const auto kernels = vectorKernels();
    if (kernels.empty())
        GTEST_SKIP() << "this processor runs no vector kernel";
    constexpr std::size_t kGroups = 43;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base;
    for (std::size_t i = 0; i < kGroups * 4; ++i)
        base += alphabet[(i * 37) % 64];
    for (const auto &k : kernels) {
        for (std::size_t at = 0; at < base.size(); ++at) {
            for (int c = 0; c < 256; ++c) {
                std::string text = base;
                text[at] = char(c);
                const auto *p = reinterpret_cast<const unsigned char *>(text.data());
                std::vector<unsigned char> want(kGroups * 3), got(kGroups * 3);
                const std::size_t wantGroups =
                    base64::decodeGroups(p, kGroups, want.data(), Kernel::Scalar);
                const std::size_t gotGroups =
                    base64::decodeGroups(p, kGroups, got.data(), k.kernel);
                ASSERT_EQ(wantGroups,
                          alphabet.find(char(c)) == std::string::npos ? at / 4 : kGroups)
                    << "byte " << c << " at " << at;
                ASSERT_EQ(gotGroups, wantGroups) << k.name << ", byte " << c << " at " << at;
                ASSERT_TRUE(
                    std::equal(want.begin(), want.begin() + long(wantGroups * 3), got.begin()))
                    << k.name << ", byte " << c << " at " << at;
            }
        }
    }
}

} // namespace
