// Evaluations per second of typical conditions against a snapshot context of about 100 KB,
// parsed once and evaluated many times. Goal: 1,000,000 evaluations per second; the counter
// ratio_to_goal is the measured rate divided by that goal.

#include "predicate/Predicate.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

constexpr double kGoal = 1'000'000;

nlohmann::json makeContext() {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < 790; ++i)
        items.push_back({{"id", "item-" + std::to_string(i)},
                         {"type", "Furniture"},
                         {"subtype", i % 7 == 0 ? "Table" : "Chair"},
                         {"position", {0.25 * i, 0.0, -1.5}},
                         {"confidence", 0.5 + (i % 50) / 100.0},
                         {"label", "Stuhl aus Holz"}});
    return {{"type", "Space"},
            {"subtype", "Single Room"},
            {"location",
             {{"countryCode", "PT"},
              {"city", "Évora"},
              {"ambience", "indoor"},
              {"latitude", 38.5714},
              {"longitude", -7.9135}}},
            {"items", items},
            {"walls", nlohmann::json::array({{{"w", 4.2}}, {{"w", 3.1}}, {{"w", 4.2}}})},
            {"detected", {{"labels", {"chair", "table"}}, {"confidence", {{"chair", 0.91}}}}},
            {"data", {{"val", 4}}}};
}

const nlohmann::json &context() {
    static const nlohmann::json c = [] {
        nlohmann::json j = makeContext();
        std::fprintf(stderr, "context: %zu bytes of JSON\n", j.dump().size());
        return j;
    }();
    return c;
}

void evaluate(benchmark::State &state, const char *expression) {
    const nlohmann::json &ctx = context();
    auto predicate = vv::Predicate::parse(expression);
    if (!predicate || predicate->evaluate(ctx) != true) {
        state.SkipWithError("the condition does not hold on the context");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(predicate->evaluate(ctx));
    state.SetItemsProcessed(state.iterations());
    state.counters["ratio_to_goal"] =
        benchmark::Counter(double(state.iterations()) / kGoal, benchmark::Counter::kIsRate);
}

// The typical condition: three key paths, AND, LIKE[cd] on a text with a diacritic.
void BM_TypicalCondition(benchmark::State &state) {
    evaluate(state, "location.city LIKE[cd] 'evo*' AND location.countryCode == 'PT' AND "
                    "data.val > 2");
}
BENCHMARK(BM_TypicalCondition);

// The same on a plain ASCII text.
void BM_TypicalConditionAsciiText(benchmark::State &state) {
    evaluate(state, "location.ambience LIKE[cd] 'IN*' AND location.countryCode == 'PT' AND "
                    "data.val > 2");
}
BENCHMARK(BM_TypicalConditionAsciiText);

// A condition that walks a whole list: NONE over the 790 items of the context.
void BM_NoneOverAllItems(benchmark::State &state) {
    evaluate(state, "NONE items.subtype == 'Sofa' AND items.@count > 0");
}
BENCHMARK(BM_NoneOverAllItems);

void BM_ParseTypicalCondition(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(vv::Predicate::parse(
            "location.city LIKE[cd] 'evo*' AND location.countryCode == 'PT' AND data.val > 2"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseTypicalCondition);

} // namespace

BENCHMARK_MAIN();
