#pragma once
// Small text helpers of the documentation generator. Pure functions: any thread.

#include <map>
#include <string>
#include <string_view>

namespace vv::notation {

// The value of `key` in a task's fields, or null.
inline const std::string *find(const std::map<std::string, std::string> &task, const char *key) {
    const auto it = task.find(key);
    return it == task.end() ? nullptr : &it->second;
}

inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Every occurrence of `from` replaced by `to`, left to right, without rescanning replacements.
inline std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty())
        return text;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace vv::notation
