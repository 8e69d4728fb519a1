#pragma once
// The oracle for the streaming JSON reader: a handler of its events that builds a nlohmann-json
// tree, to be compared with what nlohmann-json's own parser makes of the same text. The fuzz
// target of action documents and the reader's test both compare through it.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vv::fuzz {

struct JsonTreeBuilder {
    // Deeper containers stop the reading: nlohmann-json refuses to parse deeper than it can
    // recurse, and a comparison then says nothing.
    static constexpr std::size_t maxDepth = 200;

    nlohmann::json root;
    std::vector<nlohmann::json *> stack;
    std::string pendingKey;

    bool tooDeep() const { return stack.size() >= maxDepth; }

    bool put(nlohmann::json v) {
        if (stack.empty()) {
            root = std::move(v);
            if (root.is_structured())
                stack.push_back(&root);
            return true;
        }
        nlohmann::json &top = *stack.back();
        nlohmann::json *added;
        if (top.is_object()) {
            added = &(top[pendingKey] = std::move(v));
        } else {
            top.push_back(std::move(v));
            added = &top.back();
        }
        if (added->is_structured())
            stack.push_back(added);
        return true;
    }
    bool null() { return put(nullptr); }
    bool boolean(bool b) { return put(b); }
    bool number(std::string_view text) { return put(nlohmann::json::parse(text)); }
    bool string(std::string &s) { return put(s); }
    bool key(std::string &k) {
        pendingKey = k;
        return true;
    }
    bool startObject() { return !tooDeep() && put(nlohmann::json::object()); }
    bool startArray() { return !tooDeep() && put(nlohmann::json::array()); }
    bool endObject() {
        stack.pop_back();
        return true;
    }
    bool endArray() {
        stack.pop_back();
        return true;
    }
};

} // namespace vv::fuzz
