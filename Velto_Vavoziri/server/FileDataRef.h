#pragma once
// One file stored from an upload: its file name, the part's content type and the form-field name.
// A plain value; any thread.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vv {

struct FileDataRef {
    std::string filename;
    std::string type;
    std::string name;

    bool operator==(const FileDataRef &) const = default;

    // {"filename", "type", "name"} in that order.
    nlohmann::ordered_json toJson() const;
    // Nothing unless all three members are texts.
    static std::optional<FileDataRef> fromJson(const nlohmann::ordered_json &json);
};

} // namespace vv
