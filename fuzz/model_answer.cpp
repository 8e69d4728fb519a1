// Reads the input as the model reader program's answer, the way the application reads what the
// program wrote, and builds nodes from a model that passed the checks.

#include "scene/ModelAnswer.h"
#include "scene/ModelBuilder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        const auto answer =
            vv::decodeModelAnswer(std::string_view(reinterpret_cast<const char *>(data), size));
        if (!answer.failed)
            (void)vv::buildModelNodes(answer.model);
    } catch (const vv::ModelAnswerError &) {
    }
    return 0;
}
