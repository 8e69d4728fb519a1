#include "peerlink/VavoziriMessage.h"

#include "platform/json/Json.h"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

namespace vv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> base64Table() {
    std::array<signed char, 256> t{};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return t;
}
constexpr auto kBase64 = base64Table();

// Standard Base64 with padding. Qt's encoder is several times slower, and payloads reach tens of
// megabytes.
void encodeBase64(const QByteArray &in, char *out) {
    const auto *p = reinterpret_cast<const unsigned char *>(in.constData());
    std::size_t n = std::size_t(in.size()), i = 0;
    for (; i + 3 <= n; i += 3, p += 3) {
        std::uint32_t v = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    if (n - i == 1) {
        std::uint32_t v = std::uint32_t(p[0]) << 16;
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (n - i == 2) {
        std::uint32_t v = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8);
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = '=';
    }
}

// Printable ASCII other than the quote and the backslash: string content that needs no escape.
constexpr std::array<bool, 256> plainTable() {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x7f; ++c)
        t[c] = c != '"' && c != '\\';
    return t;
}
constexpr auto kPlain = plainTable();

// Payload strings are tens of megabytes of Base64, and the JSON parser copies strings one byte
// at a time. Long string literals made of plain printable ASCII are therefore lifted out before
// parsing and put back afterwards: the parser still checks everything else, and a lifted string
// needs no check of its own (plain ASCII without escapes is always a valid JSON string). The mark
// that stands in for a lifted string begins with an escaped NUL, which no payload of ours holds.
constexpr std::size_t kLiftMinimum = 4096;
constexpr std::string_view kLiftMarkJson = "\\u0000vv-lifted-";
constexpr std::string_view kLiftMark = std::string_view("\0vv-lifted-", 11);

struct Lifted {
    std::string text;                      // the JSON with long strings replaced by marks
    std::vector<std::string_view> strings; // the lifted strings, by mark number
};

Lifted liftLongStrings(const char *data, std::size_t size) {
    Lifted out;
    std::size_t copied = 0, i = 0;
    while (i < size) {
        const char *q = static_cast<const char *>(std::memchr(data + i, '"', size - i));
        if (!q)
            break;
        std::size_t start = std::size_t(q - data) + 1, j = start;
        while (j < size && kPlain[static_cast<unsigned char>(data[j])])
            ++j;
        if (j < size && data[j] == '"' && j - start >= kLiftMinimum) {
            out.text.append(data + copied, start - copied);
            out.text += kLiftMarkJson;
            out.text += std::to_string(out.strings.size());
            out.strings.emplace_back(data + start, j - start);
            copied = j;
            i = j + 1;
            continue;
        }
        // Not liftable: walk to the end of this string, honouring escapes.
        while (j < size && data[j] != '"')
            j += data[j] == '\\' ? 2 : 1;
        i = j + 1;
    }
    if (!out.strings.empty())
        out.text.append(data + copied, size - copied);
    return out;
}

// The lifted string a parsed string value stands for, or the value itself.
std::string_view liftedOr(const Lifted &lifted, const std::string &value) {
    if (lifted.strings.empty() || value.size() <= kLiftMark.size() ||
        std::string_view(value).substr(0, kLiftMark.size()) != kLiftMark)
        return value;
    std::size_t index = 0;
    const char *tail = value.data() + kLiftMark.size(), *end = value.data() + value.size();
    auto [stop, ec] = std::from_chars(tail, end, index);
    if (ec == std::errc() && stop == end && index < lifted.strings.size())
        return lifted.strings[index];
    return value;
}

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
    if (!data)
        return QByteArray::fromStdString(json::write(j, json::Style::Pretty));
    // The writer lays out the object with an empty "data"; the Base64 text, which needs no
    // escaping, goes between its quotes. The same bytes as writing the whole string, without
    // copying megabytes through the writer.
    j["data"] = "";
    const std::string frame = json::write(j, json::Style::Pretty);
    const std::size_t quotes = frame.rfind("\"\"");
    const qsizetype encoded = (data->size() + 2) / 3 * 4;
    QByteArray out(qsizetype(frame.size()) + encoded, Qt::Uninitialized);
    std::memcpy(out.data(), frame.data(), quotes + 1);
    encodeBase64(*data, out.data() + quotes + 1);
    std::memcpy(out.data() + quotes + 1 + encoded, frame.data() + quotes + 1,
                frame.size() - quotes - 1);
    return out;
}

std::optional<VavoziriMessage> VavoziriMessage::fromJson(const QByteArray &bytes, QString *error) {
    auto fail = [&](const QString &why) -> std::optional<VavoziriMessage> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const Lifted lifted = liftLongStrings(bytes.constData(), std::size_t(bytes.size()));
    nlohmann::json j;
    try {
        if (lifted.strings.empty())
            j = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
        else
            j = nlohmann::json::parse(lifted.text);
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
        std::string_view value = liftedOr(lifted, it->get_ref<const std::string &>());
        (key[0] == 't' ? m.type : m.view) =
            QString::fromUtf8(value.data(), qsizetype(value.size()));
    }
    if (auto it = j.find("data"); it != j.end() && !it->is_null()) {
        if (!it->is_string())
            return fail(QStringLiteral("the \"data\" of the message is no string"));
        auto decoded = decodeBase64Strict(liftedOr(lifted, it->get_ref<const std::string &>()));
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
