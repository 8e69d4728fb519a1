#include "workspace/ARAction.h"

#include "platform/json/Json.h"
#include "workspace/ContentReader.h"

#include <algorithm>

namespace vv {
namespace {

using Json = nlohmann::ordered_json;

Json taskJson(ARAction::Task &&task) {
    Json members = Json::object();
    auto &map = members.get_ref<Json::object_t &>();
    map.reserve(task.size());
    while (!task.empty()) {
        auto node = task.extract(task.begin());
        map.emplace_back(std::move(node.key()), std::move(node.mapped()));
    }
    return members;
}

// Large documents are written a batch of list elements at a time: a tree of the whole document
// costs more to build and free than to write, and batches reuse the same memory while it is hot.
constexpr std::size_t batchSize = 256;

// The writer's text of {"<list>": [elements]} in the action form, for the batched writing: the
// elements stand between the prefix and the suffix, indented as in the whole document.
std::string listPrefix(const std::string &list) {
    return "{\n  \"" + list + "\" : [\n    ";
}
constexpr std::string_view listSuffix = "\n  ]\n}";

// Whether the writer still lays a list out the way the batched writing splices it.
bool writerLayoutAsExpected() {
    static const bool expected = [] {
        Json probe = Json::object();
        probe["tasks"] = Json::array({Json::object({{"do", "a"}}), Json::object()});
        return json::write(probe, json::Style::Action) ==
               listPrefix("tasks") + "{\n      \"do\" : \"a\"\n    },\n    {}" +
                   std::string(listSuffix);
    }();
    return expected;
}

// Appends `"<name>" : [...]` for a list whose elements `element(i)` converts, batch by batch.
template <class Convert>
void appendList(std::string &out, const std::string &name, std::size_t count, Convert element) {
    out += "  \"" + name + "\" : ";
    if (count == 0) {
        out += "[]";
        return;
    }
    const std::string prefix = listPrefix(name);
    out += "[\n    ";
    for (std::size_t start = 0; start < count; start += batchSize) {
        Json list = Json::array();
        auto &array = list.get_ref<Json::array_t &>();
        std::size_t end = std::min(count, start + batchSize);
        array.reserve(end - start);
        for (std::size_t i = start; i < end; ++i)
            array.push_back(element(i));
        Json wrapper = Json::object();
        wrapper.get_ref<Json::object_t &>().emplace_back(name, std::move(list));
        std::string text = json::write(wrapper, json::Style::Action);
        if (start > 0)
            out += ",\n    ";
        out.append(text, prefix.size(), text.size() - prefix.size() - listSuffix.size());
    }
    out += "\n  ]";
}

} // namespace

ARAction ARAction::decode(std::string_view text, std::vector<std::string> *droppedKeys) {
    return ContentReader::readAction(text, droppedKeys);
}

ARAction::Task ARAction::decodeTask(std::string_view text) {
    return ContentReader::readTask(text);
}

nlohmann::ordered_json ARAction::toJson() const & {
    ARAction copy = *this;
    return std::move(copy).toJson();
}

nlohmann::ordered_json ARAction::toJson() && {
    Json j = Json::object();
    auto &object = j.get_ref<Json::object_t &>();
    object.reserve(2);
    if (items) {
        Json list = Json::array();
        auto &array = list.get_ref<Json::array_t &>();
        array.reserve(items->size());
        for (auto &item : *items)
            array.push_back(std::move(item).toJson());
        object.emplace_back("items", std::move(list));
    }
    if (tasks) {
        Json list = Json::array();
        auto &array = list.get_ref<Json::array_t &>();
        array.reserve(tasks->size());
        for (auto &task : *tasks)
            array.push_back(taskJson(std::move(task)));
        object.emplace_back("tasks", std::move(list));
    }
    return j;
}

std::string ARAction::formatted() const & {
    ARAction copy = *this;
    return std::move(copy).formatted();
}

std::string ARAction::formatted() && {
    std::size_t itemCount = items ? items->size() : 0, taskCount = tasks ? tasks->size() : 0;
    if (itemCount + taskCount <= batchSize || !writerLayoutAsExpected())
        return json::write(std::move(*this).toJson(), json::Style::Action);
    // Keys in sorted order: "items" before "tasks".
    std::string out = "{\n";
    if (items) {
        appendList(out, "items", itemCount,
                   [this](std::size_t i) { return std::move((*items)[i]).toJson(); });
    }
    if (tasks) {
        if (items)
            out += ",\n";
        appendList(out, "tasks", taskCount,
                   [this](std::size_t i) { return taskJson(std::move((*tasks)[i])); });
    }
    out += "\n}";
    return out;
}

} // namespace vv
