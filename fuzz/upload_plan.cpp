// The run route's upload: the input's first line is the request target, the second the content
// type (none when empty), the rest the body (none when empty). Planning either refuses with a
// status or gives a run folder name and files that may be stored: allowed names, bodies inside
// the request body, records that read back from their JSON.

#include "platform/paths/FileNames.h"
#include "server/FileDataDecoder.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string_view nextLine(std::string_view &rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const std::string target(nextLine(rest));
    const std::string_view typeLine = nextLine(rest);
    std::optional<std::string> contentType;
    if (!typeLine.empty())
        contentType = std::string(typeLine);
    std::optional<std::string_view> body;
    if (!rest.empty())
        body = rest;

    vv::UploadPlan plan;
    try {
        plan = vv::FileDataDecoder(target).plan(body, contentType);
    } catch (const vv::UploadRefused &e) {
        if (e.status() != 400 && e.status() != 500)
            std::abort();
        return 0;
    }
    if (!body ||
        !vv::names::isRunName(
            QString::fromLatin1(plan.folderName.data(), qsizetype(plan.folderName.size()))) ||
        plan.files.size() > plan.partCount)
        std::abort();
    for (const vv::FileUpload &file : plan.files) {
        if (!vv::isUploadFileName(file.ref.filename))
            std::abort();
        if (file.body.data() < body->data() ||
            file.body.data() + file.body.size() > body->data() + body->size())
            std::abort();
        if (vv::FileDataRef::fromJson(file.ref.toJson()) != file.ref)
            std::abort();
    }
    return 0;
}
