#pragma once
// Reads action documents, items and tasks straight from JSON text into their records, without
// building a JSON tree first: action documents of many megabytes are reformatted on the main
// thread. Errors name the place that failed ("items[2].vertices[0][1]: expected a number, found
// a string"); malformed JSON is described with its line and column (JsonEventReader). Callable
// from any thread.

#include "platform/json/Json.h"
#include "workspace/ARAction.h"
#include "workspace/ItemElement.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

class ContentReader {
public:
    // Nesting deeper than this (arrays and objects, unknown values included) fails the reading;
    // the writer's limit, so whatever is read can be written again.
    static constexpr std::size_t maxDepth = json::maxDepth;
    // A text longer than this is refused before parsing.
    static constexpr std::size_t maxSize = std::size_t(512) << 20;
    // At most this many distinct dropped keys are listed.
    static constexpr std::size_t maxDroppedKeys = 64;

    static ARAction readAction(std::string_view text, std::vector<std::string> *droppedKeys);
    static ItemElement readItem(std::string_view text, std::vector<std::string> *droppedKeys);
    static ARAction::Task readTask(std::string_view text);
};

} // namespace vv
