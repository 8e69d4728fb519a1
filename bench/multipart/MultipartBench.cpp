// Decoding speed of an upload body: 64 MB in 8 file parts, split with the upload boundary.
// Goal: 1 GB/s; the counter ratio_to_goal is the measured rate divided by that goal.

#include "server/FileDataDecoder.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>

namespace {

constexpr double kGoalBytesPerSecond = 1e9;
constexpr size_t kBodyBytes = 64u << 20;
constexpr int kParts = 8;

// Part contents come from `fill`, so the search meets the data a device really sends (random
// bytes of compressed images) or data full of near-boundaries.
template <class Fill> std::string makeBody(Fill fill) {
    const std::string boundary(vv::FileDataDecoder::kBoundary);
    const size_t partBytes = kBodyBytes / kParts - 200;
    std::string body;
    body.reserve(kBodyBytes + 4096);
    for (int i = 0; i < kParts; ++i) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"CAM" + std::to_string(i) +
                "\"; filename=\"cam" + std::to_string(i) + ".jpg\"\r\n";
        body += "Content-Type: image/jpeg\r\n\r\n";
        fill(body, partBytes);
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

void decode(benchmark::State &state, const std::string &body) {
    size_t files = 0;
    for (auto _ : state) {
        const auto parts = vv::parseMultipart(body, vv::FileDataDecoder::kBoundary);
        for (const auto &part : parts)
            files += vv::partFilename(part).has_value();
        benchmark::DoNotOptimize(files);
    }
    if (files != size_t(state.iterations()) * kParts)
        state.SkipWithError("wrong number of parts");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
    state.counters["ratio_to_goal"] =
        benchmark::Counter(double(state.iterations()) * double(body.size()) / kGoalBytesPerSecond,
                           benchmark::Counter::kIsRate);
}

void BM_Decode64MBRandomBytes(benchmark::State &state) {
    static const std::string body = makeBody([](std::string &out, size_t n) {
        std::mt19937_64 random(42);
        for (size_t i = 0; i < n; i += 8) {
            const std::uint64_t v = random();
            out.append(reinterpret_cast<const char *>(&v), std::min<size_t>(8, n - i));
        }
    });
    decode(state, body);
}
BENCHMARK(BM_Decode64MBRandomBytes)->Unit(benchmark::kMillisecond);

void BM_Decode64MBNearBoundaries(benchmark::State &state) {
    static const std::string body = makeBody([](std::string &out, size_t n) {
        const std::string near =
            "\r\n--" + std::string(vv::FileDataDecoder::kBoundary).substr(0, 20) + "\r\n-";
        for (size_t i = 0; i < n; i += near.size())
            out.append(near, 0, std::min(near.size(), n - i));
    });
    decode(state, body);
}
BENCHMARK(BM_Decode64MBNearBoundaries)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
