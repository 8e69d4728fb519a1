#pragma once
// One message of the peer link: a type, the addressed view and an optional payload. On the wire
// it is one JSON object {"type", "view", "data"} with the payload in standard Base64.
// A plain value: callable from any thread.

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

namespace vv {

class KeptBuffers;
class PartHelpers;
struct FollowedString;

struct VavoziriMessage {
    QString type;
    QString view;
    std::optional<QByteArray> data;

    bool operator==(const VavoziriMessage &) const = default;

    // Pretty-printed JSON, slashes not escaped; "data" only when there is a payload. With
    // `helpers`, a payload of megabytes is coded in parts beside the calling thread.
    QByteArray toJson(PartHelpers *helpers = nullptr) const;

    // toJson() in steps, for sending a large message while it is written: jsonLayout() gives
    // the text's buffer, of its final length, with everything but the payload's Base64 in place
    // and where that goes; writeData() writes the Base64 of the payload's bytes [from, to) there
    // (from a multiple of 3; to one too, or the payload's end). With `buffers`, a large text's
    // buffer comes from them; the caller keeps it there once it has taken its pointer to write
    // through (see KeptBuffers).
    struct JsonLayout {
        QByteArray bytes;
        std::size_t dataAt = 0; // where the Base64 goes (0: no payload)
    };
    JsonLayout jsonLayout(KeptBuffers *buffers = nullptr) const;
    void writeData(char *dataAt, std::size_t from, std::size_t to) const;

    // Nothing, with the reason in *error, for bytes that are no JSON object, lack "type" or
    // "view", hold a non-string for either, or hold a "data" that is no strict Base64 string.
    // A "data" of null means no payload. Other keys are ignored. With `buffers`, a large payload
    // is decoded into a buffer from them, kept there for the next message once its holders let
    // it go. With `helpers`, strings of megabytes are judged and decoded in parts beside the
    // calling thread. With `followed`, what was decoded of these bytes while they arrived (see
    // ArrivalFollower) is taken from it.
    static std::optional<VavoziriMessage>
    fromJson(const QByteArray &bytes, QString *error = nullptr, KeptBuffers *buffers = nullptr,
             PartHelpers *helpers = nullptr, FollowedString *followed = nullptr);

    // One line for the printed record of a send: type, view and payload size.
    QString description() const;
};

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks or blanks); nothing for any
// other text. With `helpers`, a long text is decoded in parts beside the calling thread.
std::optional<QByteArray> decodeBase64Strict(std::string_view text, PartHelpers *helpers = nullptr);

} // namespace vv
