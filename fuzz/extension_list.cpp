// Extension files (services, detectors, workflows, catalogs, curations) are JSON arrays of
// records, read when documentation is generated. Reading either fails with a ContentError or
// gives records whose written list reads back to the same records.

#include "platform/json/Json.h"
#include "workspace/ContentError.h"
#include "workspace/Extension.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::vector<vv::Extension> records;
    try {
        records =
            vv::Extension::decodeList(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const vv::ContentError &) {
        return 0;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const vv::Extension &record : records)
        list.push_back(record.toJson());
    if (vv::Extension::decodeList(vv::json::write(list, vv::json::Style::Pretty)) != records)
        std::abort();
    return 0;
}
