#include "predicate/ConditionSamples.h"

namespace vv {

const std::vector<SampleCondition> &sampleConditions() {
    // The place in the first, second and fourth sample is an example the user edits; "distance"
    // is a function of the device, so the fourth sample cannot be evaluated here.
    static const std::vector<SampleCondition> samples = {
        {"Country is __", "location.countryCode == 'PT'"},
        {"City is __", "location.city LIKE[cd] 'Évora'"},
        {"Ambience is indoor", "location.ambience == 'indoor'"},
        {"Is near long/lat", "FUNCTION('38.5714, -7.9135', 'distance') < 100.0"},
        {"Space is a single room", "type == 'Space' AND subtype == 'Single Room'"},
        {"Amount of items > 0", "items.@count > 0"},
        {"Amount of walls > 2", "walls.@count > 2"},
        {"Any table item in scene", "ANY items.subtype == 'Table'"},
        {"A chair detected", "'chair' IN detected.labels AND detected.confidence['chair'] > 0.8"},
        {"Data value is 1", "data.val == 1"},
        {"Data value between 3 and 7", "data.val BETWEEN {3, 7}"},
    };
    return samples;
}

} // namespace vv
