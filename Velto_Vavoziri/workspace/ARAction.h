#pragma once
// An action document: the items an action places in the AR scene and the tasks it runs. Action
// files, service, detector and workflow files, run-process answers and action samples are all
// action documents. A plain value, callable from any thread.

#include "workspace/ItemElement.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

// The "$schema" of action documents: the templates carry it and saveText (ProjectFiles.h) puts it
// first into an action file that lacks it.
inline constexpr const char *actionSchemaURL = "https://service.quarnel.net/ar/schemas/action.json";

struct ARAction {
    // A task: string keys and string values ("do" is the verb); keys have no order of their own.
    using Task = std::map<std::string, std::string>;

    // Absent lists are not written; a decoded document always has both.
    std::optional<std::vector<ItemElement>> items;
    std::optional<std::vector<Task>> tasks;

    // Reads an action document (a JSON object). A missing or null list reads as empty; other
    // keys ("$schema" among them) and unknown item keys are dropped and, when asked, listed in
    // `droppedKeys` ("items[].key" for item keys). Throws ContentError; there is no partial
    // document.
    static ARAction decode(std::string_view text, std::vector<std::string> *droppedKeys = nullptr);

    // Reads one task (a JSON object of strings). Throws ContentError.
    static Task decodeTask(std::string_view text);

    // {"items": [...], "tasks": [...]} with the lists that are present. The rvalue forms move
    // the texts instead of copying them.
    nlohmann::ordered_json toJson() const &;
    nlohmann::ordered_json toJson() &&;

    // The written form of action files: pretty, sorted keys, task keys in their order, "/" not
    // escaped. Throws json::WriteError only for values no reading produces (infinite vertices).
    std::string formatted() const &;
    std::string formatted() &&;
};

} // namespace vv
