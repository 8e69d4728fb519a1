// Parses the input as a condition and evaluates it. When the input holds a NUL byte, the text
// after it is parsed as the JSON context; otherwise a fixed snapshot-like context is used.

#include "predicate/Predicate.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

const nlohmann::json &fixedContext() {
    static const nlohmann::json context = nlohmann::json::parse(R"({
        "type": "Space", "subtype": "Single Room", "name": "Café Ñandú",
        "location": {"countryCode": "PT", "city": "Évora", "ambience": "indoor"},
        "items": [{"id": "t1", "subtype": "Table", "price": 120, "tags": ["a", "b"]},
                  {"id": "c1", "subtype": "Chair", "price": 45.5}, 7, null, [1, [2]]],
        "walls": [{"h": 2.5}, {"h": 3}],
        "detected": {"labels": ["chair"], "confidence": {"chair": 0.93}},
        "data": {"val": 5, "flag": true, "big": 18446744073709551615, "neg": -9223372036854775808,
                 "list": [3, 1, 2], "empty": [], "nothing": null}
    })");
    return context;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const size_t nul = input.find('\0');
    const std::string_view expression = input.substr(0, nul);
    auto predicate = vv::Predicate::parse(expression);
    if (!predicate)
        return 0;
    if (nul == std::string_view::npos) {
        (void)predicate->evaluate(fixedContext());
        (void)predicate->evaluate(nullptr);
        return 0;
    }
    const std::string_view json = input.substr(nul + 1);
    auto context = nlohmann::ordered_json::parse(json, nullptr, false);
    if (!context.is_discarded())
        (void)predicate->evaluate(context);
    return 0;
}
