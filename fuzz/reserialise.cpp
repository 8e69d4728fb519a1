// A JSON payload from a device (the data of a SNAPSHOT, REQUEST or RESULT) is parsed and written
// again with sorted keys, without layout, before it becomes a snapshot; the inspector shows it
// laid out. Whatever the payload, that either fails with an exception or gives a text that reads
// back, and whose own writing is then final. (Not the first writing: a negative zero is written
// "-0", which reads back as the integer 0.) Laid out, it is exactly the sorted text of its value,
// and it grows at most linearly: no byte of the payload becomes more than one line indented to
// the deepest level allowed.

#include "peerlink/ReceiveDispatcher.h"
#include "platform/json/Json.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(size));
    std::string written;
    try {
        written = vv::reserialisedJson(payload);
    } catch (const std::exception &) {
        return 0;
    }
    const std::string shown = vv::json::layOut(written);
    if (shown.size() > (2 * vv::json::maxDepth + 8) * size + 64)
        std::abort();
    // Written as it was read, it is what the value read gives, and laid out it is the sorted text
    // of that value (of the payload's value: a negative zero written "-0" reads back as 0).
    const nlohmann::json value =
        vv::json::parse(std::string_view(payload.constData(), std::size_t(payload.size())));
    if (written != vv::json::write(value, vv::json::Style::SortedTight))
        std::abort();
    if (shown != vv::json::write(value, vv::json::Style::Sorted))
        std::abort();
    const std::string again = vv::reserialisedJson(QByteArray::fromStdString(written));
    if (vv::reserialisedJson(QByteArray::fromStdString(again)) != again)
        std::abort();
    return 0;
}
