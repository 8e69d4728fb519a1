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

nlohmann::ordered_json ARAction::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (items) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        auto &array = list.get_ref<nlohmann::ordered_json::array_t &>();
        array.reserve(items->size());
        for (const auto &item : *items)
            array.push_back(item.toJson());
        j["items"] = std::move(list);
    }
    if (tasks) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        auto &array = list.get_ref<nlohmann::ordered_json::array_t &>();
        array.reserve(tasks->size());
        for (const auto &task : *tasks) {
            nlohmann::ordered_json object = nlohmann::ordered_json::object();
            for (const auto &[key, value] : task)
                object[key] = value;
            array.push_back(std::move(object));
        }
        j["tasks"] = std::move(list);
    }
    return j;
}

std::string ARAction::formatted() const {
    return json::write(toJson(), json::Style::Action);
}

} // namespace vv
