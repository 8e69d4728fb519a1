// Decodes the input as a space map, the way a "MAPSHOT" payload from a device is read.

#include "peerlink/ARSpaceMap.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        auto map = vv::decodeSpaceMap(std::string_view(reinterpret_cast<const char *>(data), size));
        (void)map.featurePoints();
        (void)map.floorPlane();
        (void)vv::encode(map);
    } catch (const vv::SpaceMapError &) {
    }
    return 0;
}
