#include "peerlink/VavoziriMessage.h"

#include "platform/json/Json.h"

#include <array>

namespace vv {
namespace {

constexpr std::array<signed char, 256> base64Table() {
    std::array<signed char, 256> t{};
    for (auto &v : t)
        v = -1;
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
}
constexpr auto kBase64 = base64Table();

} // namespace

std::optional<QByteArray> decodeBase64Strict(std::string_view in) {
    if (in.size() % 4 != 0)
        return std::nullopt;
    std::size_t pad = 0;
    if (!in.empty() && in.back() == '=')
        pad = in.size() >= 2 && in[in.size() - 2] == '=' ? 2 : 1;
    QByteArray out(qsizetype(in.size() / 4 * 3 - pad), Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    std::size_t full = in.size() / 4 - (pad ? 1 : 0);
    for (std::size_t q = 0; q < full; ++q, p += 4) {
        int a = kBase64[p[0]], b = kBase64[p[1]], c = kBase64[p[2]], d = kBase64[p[3]];
        if ((a | b | c | d) < 0)
            return std::nullopt;
        std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                          (std::uint32_t(c) << 6) | std::uint32_t(d);
        *o++ = static_cast<unsigned char>(v >> 16);
        *o++ = static_cast<unsigned char>(v >> 8);
        *o++ = static_cast<unsigned char>(v);
    }
    if (pad) {
        int a = kBase64[p[0]], b = kBase64[p[1]];
        int c = pad == 1 ? kBase64[p[2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        std::uint32_t v =
            (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        *o++ = static_cast<unsigned char>(v >> 16);
        if (pad == 1)
            *o++ = static_cast<unsigned char>(v >> 8);
    }
    return out;
}

QByteArray VavoziriMessage::toJson() const {
    nlohmann::ordered_json j;
    j["type"] = type.toStdString();
    j["view"] = view.toStdString();
    if (data)
        j["data"] = data->toBase64().toStdString();
    return QByteArray::fromStdString(json::write(j, json::Style::Pretty));
}

std::optional<VavoziriMessage> VavoziriMessage::fromJson(const QByteArray &bytes, QString *error) {
    auto fail = [&](const QString &why) -> std::optional<VavoziriMessage> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::exception &e) {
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
        (key[0] == 't' ? m.type : m.view) =
            QString::fromStdString(it->get_ref<const std::string &>());
    }
    if (auto it = j.find("data"); it != j.end() && !it->is_null()) {
        if (!it->is_string())
            return fail(QStringLiteral("the \"data\" of the message is no string"));
        auto decoded = decodeBase64Strict(it->get_ref<const std::string &>());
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
