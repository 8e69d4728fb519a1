// Action documents as the code view, the file server and the device hand them in: the streaming
// reader must accept exactly what nlohmann-json's strict parser accepts, with the same values,
// and a document that reads must format to a text that reads back to the same formatted text.

#include "JsonTreeBuilder.h"
#include "workspace/ARAction.h"
#include "workspace/ContentError.h"
#include "workspace/JsonEventReader.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);

    vv::fuzz::JsonTreeBuilder builder;
    vv::JsonEventReader reader(text);
    bool ours = reader.read(builder);
    // nlohmann-json takes a NUL byte for the end of the input; we refuse what follows it.
    bool comparable = text.find('\0') == std::string::npos;
    if (comparable && (!builder.tooDeep() || ours)) {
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
