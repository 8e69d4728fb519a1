// Everything a device sends: the message envelope (JSON, strict Base64, the lifted long strings),
// the keyed archive of an EXECUTE, and the discovery beacon / hello. None may crash or hang, and
// a message that decodes must encode to bytes that decode to the same message, and a message
// whose long string was followed as it arrived must decode as one that was not.
#include "peerlink/LongStrings.h"
#include "peerlink/VavoziriMessage.h"
#include "platform/peer/ArrivingFrame.h"
#include "platform/peer/Beacon.h"
#include "platform/peer/KeyedArchive.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString why, followedWhy;
    const auto decoded = vv::VavoziriMessage::fromJson(bytes, &why);
    vv::peer::ArrivingFrame frame(bytes);
    frame.setArrived(size);
    auto followed = vv::followLongString(frame, nullptr, nullptr);
    if (vv::VavoziriMessage::fromJson(bytes, &followedWhy, nullptr, nullptr,
                                      followed ? &*followed : nullptr) != decoded ||
        followedWhy != why)
        std::abort();
    if (const auto &m = decoded) {
        auto again = vv::VavoziriMessage::fromJson(m->toJson());
        if (!again || !(*again == *m))
            std::abort();
        if (m->data)
            (void)vv::peer::unarchiveString(*m->data);
    }
    (void)vv::peer::unarchiveString(bytes);
    std::string error;
    (void)vv::peer::decodeBeacon(bytes.constData(), size, &error);
    return 0;
}
