#include "workspace/ARAction.h"

#include "platform/json/Json.h"
#include "workspace/ContentReader.h"

namespace vv {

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
    using Json = nlohmann::ordered_json;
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
        for (auto &task : *tasks) {
            Json members = Json::object();
            auto &map = members.get_ref<Json::object_t &>();
            map.reserve(task.size());
            while (!task.empty()) {
                auto node = task.extract(task.begin());
                map.emplace_back(std::move(node.key()), std::move(node.mapped()));
            }
            array.push_back(std::move(members));
        }
        object.emplace_back("tasks", std::move(list));
    }
    return j;
}

std::string ARAction::formatted() const & {
    return json::write(toJson(), json::Style::Action);
}

std::string ARAction::formatted() && {
    return json::write(std::move(*this).toJson(), json::Style::Action);
}

} // namespace vv
