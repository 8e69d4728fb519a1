/*
 * Converts a FileDataRef to and from a JSON object of three string fields; reading refuses any
 * object in which one of them is missing or is not a string.
 */
#include "server/FileDataRef.h"

namespace vv {

nlohmann::ordered_json FileDataRef::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["filename"] = filename;
    out["type"] = type;
    out["name"] = name;
    return out;
}

std::optional<FileDataRef> FileDataRef::fromJson(const nlohmann::ordered_json &json) {
    if (!json.is_object())
        return std::nullopt;
    auto text = [&](const char *key) -> const std::string * {
        auto it = json.find(key);
        // get_ptr points at the string held inside the JSON value, so no text is copied until all
        // three keys have been checked.
        return it != json.end() && it->is_string() ? it->get_ptr<const std::string *>() : nullptr;
    };
    const std::string *f = text("filename"), *t = text("type"), *n = text("name");
    if (!f || !t || !n)
        return std::nullopt;
    return FileDataRef{*f, *t, *n};
}

} // namespace vv
