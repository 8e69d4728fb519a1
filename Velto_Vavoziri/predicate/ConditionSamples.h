#pragma once
// The sample conditions the inspector offers in its menu, in menu order. Built once on first use;
// callable from any thread.

#include <string>
#include <vector>

namespace vv {

struct SampleCondition {
    std::string title;
    std::string expression;
};

const std::vector<SampleCondition> &sampleConditions();

} // namespace vv
