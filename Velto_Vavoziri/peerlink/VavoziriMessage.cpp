/*
 * Converts messages to and from their JSON form, doing the payload's Base64 outside the JSON
 * library. On the sending side, jsonLayout has the library write the object with an empty "data"
 * and opens a gap of the exact Base64 length between its quotes. toJson fills that gap at once,
 * and writeData fills it slice by slice. On the receiving side, fromJson lets liftLongStrings take
 * long strings out before parsing, checks "type" and "view", and then takes the payload either as
 * already decoded or decodes it strictly here. Base64 work is split into ranges through inParts,
 * so helpers can share it.
 */
#include "peerlink/VavoziriMessage.h"

#include "peerlink/Base64.h"
#include "peerlink/LongStrings.h"
#include "peerlink/PartHelpers.h"

#include "platform/json/Json.h"
#include "platform/memory/KeptBuffers.h"
#include "platform/memory/LargeBuffer.h"

#include <cstring>

namespace vv {
namespace {

// Standard Base64 with padding.
void encodeBase64(const QByteArray &in, char *out, PartHelpers *helpers) {
    const auto *p = reinterpret_cast<const unsigned char *>(in.constData());
    const std::size_t n = std::size_t(in.size()), groups = n / 3;
    // Whole 3-byte groups are coded in ranges: the range [b, e) reads from byte b*3 and writes at
    // b*4. Example: 10 bytes give 3 groups (12 characters), and the 1-byte tail is written at 12
    // as two characters and two '='.
    inParts(groups, kParallelMinimum / 3, helpers, [&](std::size_t b, std::size_t e) {
        base64::encodeGroups(p + b * 3, e - b, out + b * 4);
        return true;
    });
    if (n % 3 != 0)
        base64::encodeTail(p + groups * 3, n % 3, out + groups * 4);
}

} // namespace

std::optional<QByteArray> decodeBase64Strict(std::string_view in, PartHelpers *helpers) {
    // The length must be a multiple of 4; padding is looked for only in the last two characters.
    if (in.size() % 4 != 0)
        return std::nullopt;
    std::size_t pad = 0;
    if (!in.empty() && in.back() == '=')
        pad = in.size() >= 2 && in[in.size() - 2] == '=' ? 2 : 1;
    // Example: 8 characters ending in "==" give 8/4*3 - 2 = 4 bytes. An empty text gives an empty
    // payload.
    QByteArray out = largeBufferToFill(qsizetype(in.size() / 4 * 3 - pad));
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    // full counts the groups without padding; the padded last group is decoded separately after
    // them.
    const std::size_t full = in.size() / 4 - (pad ? 1 : 0);
    // A range that decodes fewer groups than it was given makes the whole text invalid.
    if (!inParts(full, kParallelMinimum / 4, helpers, [&](std::size_t b, std::size_t e) {
            return base64::decodeGroups(p + b * 4, e - b, o + b * 3) == e - b;
        }))
        return std::nullopt;
    p += full * 4;
    o += full * 3;
    if (pad && base64::decodePaddedGroup(p, pad, o) == 0)
        return std::nullopt;
    return out;
}

QByteArray VavoziriMessage::toJson(PartHelpers *helpers) const {
    JsonLayout layout = jsonLayout();
    // Fills the gap that jsonLayout left in one go.
    if (data)
        encodeBase64(*data, layout.bytes.data() + layout.dataAt, helpers);
    return layout.bytes;
}

VavoziriMessage::JsonLayout VavoziriMessage::jsonLayout(KeptBuffers *buffers) const {
    nlohmann::ordered_json j;
    j["type"] = type.toStdString();
    j["view"] = view.toStdString();
    // Without a payload the object is written whole, and dataAt 0 marks that there is no Base64 to
    // write.
    if (!data)
        return {QByteArray::fromStdString(json::write(j, json::Style::Pretty)), 0};
    // The writer lays out the object with an empty "data"; the Base64 text, which needs no
    // escaping, goes between its quotes. The same bytes as writing the whole string, without
    // copying megabytes through the writer.
    j["data"] = "";
    const std::string frame = json::write(j, json::Style::Pretty);
    // The last pair of quotes is the empty "data" value: ordered_json keeps insertion order, so
    // "data" is written last.
    const std::size_t quotes = frame.rfind("\"\"");
    // Padded Base64 length. Example: 10 bytes give (10 + 2) / 3 * 4 = 16 characters.
    const qsizetype encoded = (data->size() + 2) / 3 * 4;
    JsonLayout out{bufferToFill(buffers, qsizetype(frame.size()) + encoded), quotes + 1};
    // The frame's head, up to and including the opening quote, goes first; its tail, from the
    // closing quote on, goes after the gap of encoded characters.
    std::memcpy(out.bytes.data(), frame.data(), quotes + 1);
    std::memcpy(out.bytes.data() + quotes + 1 + encoded, frame.data() + quotes + 1,
                frame.size() - quotes - 1);
    return out;
}

void VavoziriMessage::writeData(char *dataAt, std::size_t from, std::size_t to) const {
    const auto *p = reinterpret_cast<const unsigned char *>(data->constData());
    // whole is the end of the complete groups within [from, to), so only a range ending at the
    // payload's end writes a 1- or 2-byte tail. Example: a 10-byte payload with from 9 and to 10
    // gives whole 9 and writes the tail at 12.
    const std::size_t whole = std::min(to, std::size_t(data->size()) / 3 * 3);
    if (whole > from)
        base64::encodeGroups(p + from, (whole - from) / 3, dataAt + from / 3 * 4);
    if (to > whole) // the last one or two bytes, with padding
        base64::encodeTail(p + whole, to - whole, dataAt + whole / 3 * 4);
}

std::optional<VavoziriMessage> VavoziriMessage::fromJson(const QByteArray &bytes, QString *error,
                                                         KeptBuffers *buffers, PartHelpers *helpers,
                                                         FollowedString *followed) {
    auto fail = [&](const QString &why) -> std::optional<VavoziriMessage> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Long strings are taken out before parsing; when none are taken out, the original bytes are
    // parsed as they are.
    Lifted lifted =
        liftLongStrings(bytes.constData(), std::size_t(bytes.size()), buffers, helpers, followed);
    nlohmann::json j;
    try {
        j = json::parse(lifted.strings.empty()
                            ? std::string_view(bytes.constData(), std::size_t(bytes.size()))
                            : std::string_view(lifted.text));
    } catch (const json::ParseError &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (!j.is_object())
        return fail(QStringLiteral("the message is no JSON object"));
    VavoziriMessage m;
    for (const char *key : {"type", "view"}) {
        auto it = j.find(key);
        if (it == j.end())
            return fail(QStringLiteral("the message has no \"%1\"").arg(QLatin1String(key)));
        if (!it->is_string())
            return fail(
                QStringLiteral("the \"%1\" of the message is no string").arg(QLatin1String(key)));
        // liftedOr gives the full string for a value that was lifted out, and the parsed one
        // otherwise.
        std::string_view value = liftedOr(lifted, it->get_ref<const std::string &>());
        (key[0] == 't' ? m.type : m.view) =
            QString::fromUtf8(value.data(), qsizetype(value.size()));
    }
    // A missing or null "data" leaves the message without a payload.
    if (auto it = j.find("data"); it != j.end() && !it->is_null()) {
        if (!it->is_string())
            return fail(QStringLiteral("the \"data\" of the message is no string"));
        const auto &value = it->get_ref<const std::string &>();
        // A payload already decoded during lifting is moved out, and the message is returned
        // without a second Base64 pass.
        if (const auto index = liftedIndex(lifted, value); index && lifted.decoded[*index]) {
            m.data = std::move(*lifted.decoded[*index]);
            return m;
        }
        auto decoded = decodeBase64Strict(liftedOr(lifted, value), helpers);
        if (!decoded)
            return fail(QStringLiteral("the \"data\" of the message is no valid Base64"));
        m.data = std::move(*decoded);
    }
    return m;
}

QString VavoziriMessage::description() const {
    return QStringLiteral("VavoziriMessage(type: \"%1\", view: \"%2\", data: %3)")
        .arg(type, view,
             data ? QString::number(data->size()) + QStringLiteral(" bytes")
                  : QStringLiteral("nil"));
}

} // namespace vv
