// Action documents as the code view, the file server and the device hand them in: the streaming
// reader must accept exactly what nlohmann-json's strict parser accepts, with the same values,
// and a document that reads must format to a text that reads back to the same formatted text.

#include "workspace/ARAction.h"
#include "workspace/ContentError.h"
#include "workspace/JsonEventReader.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

struct TreeBuilder {
    nlohmann::json root;
    std::vector<nlohmann::json *> stack;
    std::string pendingKey;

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
    bool startObject() { return stack.size() < 200 && put(nlohmann::json::object()); }
    bool startArray() { return stack.size() < 200 && put(nlohmann::json::array()); }
    bool endObject() {
        stack.pop_back();
        return true;
    }
    bool endArray() {
        stack.pop_back();
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);

    TreeBuilder builder;
    vv::JsonEventReader reader(text);
    bool ours = reader.read(builder);
    // nlohmann-json takes a NUL byte for the end of the input; we refuse what follows it.
    bool comparable = text.find('\0') == std::string::npos;
    if (comparable && (builder.stack.size() < 200 || ours)) {
        bool theirs = nlohmann::json::accept(text);
        if (ours != theirs)
            std::abort();
        if (ours && builder.root != nlohmann::json::parse(text))
            std::abort();
    }

    try {
        std::string formatted = vv::ARAction::decode(text).formatted();
        if (vv::ARAction::decode(formatted).formatted() != formatted)
            std::abort();
    } catch (const vv::ContentError &) {
    }
    return 0;
}
