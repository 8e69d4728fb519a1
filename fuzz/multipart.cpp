// Splits the input as a multipart body with the upload boundary and reads what the decoder reads
// of each part; the first line also goes through the checks of request targets and content types.

#include "server/FileDataDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::string_view firstLine = input.substr(0, input.find('\n'));
    (void)vv::runFolderName(firstLine);
    (void)vv::hasBoundaryParameter(firstLine);
    try {
        const auto parts = vv::parseMultipart(input, vv::FileDataDecoder::kBoundary);
        for (const vv::MultipartPart &part : parts) {
            if (part.body.data() < input.data() ||
                part.body.data() + part.body.size() > input.data() + input.size())
                std::abort(); // a part must be a view into the body
            const auto filename = vv::partFilename(part);
            if (filename)
                (void)vv::isUploadFileName(*filename);
            if (const auto disposition = part.header("Content-Disposition"))
                (void)vv::headerParameter(*disposition, "name");
        }
    } catch (const vv::MultipartError &) {
    }
    return 0;
}
