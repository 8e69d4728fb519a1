#include "peerlink/VavoziriMessage.h"

#include "peerlink/Base64.h"
#include "peerlink/PartHelpers.h"

#include "platform/json/Json.h"
#include "platform/memory/KeptBuffers.h"
#include "platform/memory/LargeBuffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <vector>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VV_X86_VECTORS 1
#endif

namespace vv {
namespace {

// Payloads reach tens of megabytes, so large payloads are coded in parts on a few threads.

// A buffer about to be filled at once: one of `buffers` where given, else a new one. Kept there
// only once written (written through while shared, it would be copied).
QByteArray bufferToFill(KeptBuffers *buffers, qsizetype size,
                        KeptBuffers::Fit fit = KeptBuffers::Fit::Loose) {
    return buffers ? buffers->take(size, fit) : largeBufferToFill(size);
}

// Below this many bytes a payload is coded on the calling thread alone.
constexpr std::size_t kParallelMinimum = 2 * 1024 * 1024;
constexpr std::size_t kMaxParts = 4;

// Runs work(begin, end) over [0, units) in up to kMaxParts contiguous parts of at least
// minUnits each, on the calling thread and `helpers` (without them, on the calling thread
// alone). Gives whether every part succeeded.
template <class Work>
bool inParts(std::size_t units, std::size_t minUnits, PartHelpers *helpers, const Work &work) {
    const std::size_t parts = std::min<std::size_t>(
        {kMaxParts, std::max<std::size_t>(1, units / std::max<std::size_t>(1, minUnits)),
         helpers ? helpers->helpers() + 1 : 1});
    if (parts <= 1)
        return work(std::size_t(0), units);
    const std::size_t each = (units + parts - 1) / parts;
    std::vector<char> ok(parts, 1);
    helpers->run(parts, [&](std::size_t i) {
        const std::size_t b = std::min(units, i * each), e = std::min(units, b + each);
        ok[i] = work(b, e);
    });
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

// Standard Base64 with padding.
void encodeBase64(const QByteArray &in, char *out, PartHelpers *helpers) {
    const auto *p = reinterpret_cast<const unsigned char *>(in.constData());
    const std::size_t n = std::size_t(in.size()), groups = n / 3;
    inParts(groups, kParallelMinimum / 3, helpers, [&](std::size_t b, std::size_t e) {
        base64::encodeGroups(p + b * 3, e - b, out + b * 4);
        return true;
    });
    if (n % 3 != 0)
        base64::encodeTail(p + groups * 3, n % 3, out + groups * 4);
}

// Printable ASCII other than the quote and the backslash: string content that needs no escape.
constexpr std::array<bool, 256> plainTable() {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x7f; ++c)
        t[c] = c != '"' && c != '\\';
    return t;
}
constexpr auto kPlain = plainTable();

#if VV_X86_VECTORS
__attribute__((target("avx2"))) std::size_t plainRunAvx2(const char *p, std::size_t n) {
    const __m256i space = _mm256_set1_epi8(0x20), del = _mm256_set1_epi8(0x7f),
                  quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\');
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        // Signed: bytes from 0x80 on count as below the space, as they should.
        const __m256i bad = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi8(space, v), _mm256_cmpeq_epi8(v, del)),
            _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)));
        if (const unsigned mask = unsigned(_mm256_movemask_epi8(bad)))
            return i + std::size_t(__builtin_ctz(mask));
    }
    return i;
}
#endif

// How many bytes from p on are plain string content.
std::size_t plainRun(const char *p, std::size_t n) {
    std::size_t i = 0;
#if VV_X86_VECTORS
    if (base64::runs(base64::Kernel::Avx2)) {
        // It stops at the end of its whole steps or at a byte the loops below stop at at once.
        i = plainRunAvx2(p, n);
    }
    const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7f),
                  quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        // Signed: bytes from 0x80 on count as below the space, as they should.
        const __m128i bad =
            _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        if (const int mask = _mm_movemask_epi8(bad))
            return i + std::size_t(__builtin_ctz(unsigned(mask)));
    }
#endif
    while (i < n && kPlain[static_cast<unsigned char>(p[i])])
        ++i;
    return i;
}

// The same for strings of megabytes: parts are searched in parallel, and the earliest stop in
// any part is the answer.
std::size_t plainRunLong(const char *p, std::size_t n, PartHelpers *helpers) {
    constexpr std::size_t kProbe = 64 * 1024; // most strings end (or stop) well before
    if (n <= kProbe)
        return plainRun(p, n);
    const std::size_t first = plainRun(p, kProbe);
    if (first < kProbe)
        return first;
    constexpr std::size_t kBlock = 4096;
    const char *rest = p + kProbe;
    const std::size_t restSize = n - kProbe;
    std::atomic<std::size_t> stop{restSize};
    inParts((restSize + kBlock - 1) / kBlock, kParallelMinimum / kBlock, helpers,
            [&](std::size_t b, std::size_t e) {
                const std::size_t from = b * kBlock, to = std::min(restSize, e * kBlock);
                if (from >= to || from >= stop.load(std::memory_order_relaxed))
                    return true; // nothing left here, or an earlier part stopped already
                const std::size_t at = from + plainRun(rest + from, to - from);
                if (at == to)
                    return true; // plain throughout
                std::size_t seen = stop.load(std::memory_order_relaxed);
                while (at < seen && !stop.compare_exchange_weak(seen, at))
                    ;
                return true;
            });
    return kProbe + stop.load();
}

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
    // A lifted string's bytes where it is Base64 (decoded while its end was sought), by number.
    std::vector<std::optional<QByteArray>> decoded;
};

// A string of Base64 text at least kLiftMinimum long, decoded while its closing quote is sought:
// one pass over the megabytes of a payload instead of one to find its end and one to decode it.
struct Base64String {
    QByteArray bytes;
    std::size_t length; // of the text, up to the closing quote
};

// `text` is what follows a string's opening quote. Nothing where the string is shorter than
// kLiftMinimum or anything but standard Base64 up to its closing quote.
std::optional<Base64String> decodeBase64String(const char *text, std::size_t n,
                                               KeptBuffers *buffers, PartHelpers *helpers) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const std::size_t groups = n / 4;
    // Most strings end within the first groups, decoded here: only a longer one gets a buffer
    // for all that may follow in the message, decoded in parallel parts.
    constexpr std::size_t kProbeGroups = 4096;
    std::array<unsigned char, kProbeGroups * 3> probe;
    const std::size_t probeGroups = std::min(groups, kProbeGroups);
    std::size_t g = base64::decodeGroups(p, probeGroups, probe.data());
    if (g * 4 < kLiftMinimum)
        return std::nullopt;
    QByteArray out;
    if (g < groups && g == probeGroups) {
        // A payload may be kept with a snapshot for long: no buffer much larger than it.
        out = bufferToFill(buffers, qsizetype(groups * 3), KeptBuffers::Fit::Close);
        std::memcpy(out.data(), probe.data(), g * 3);
        // The earliest stop in any part is where the string ends; what parts decoded beyond it
        // is dropped.
        auto *o = reinterpret_cast<unsigned char *>(out.data());
        std::atomic<std::size_t> stop{groups};
        const std::size_t from = g;
        inParts(groups - from, kParallelMinimum / 4, helpers, [&](std::size_t b, std::size_t e) {
            b += from;
            e += from;
            if (b >= stop.load(std::memory_order_relaxed))
                return true; // an earlier part stopped already
            const std::size_t at = b + base64::decodeGroups(p + b * 4, e - b, o + b * 3);
            std::size_t seen = stop.load(std::memory_order_relaxed);
            while (at < e && at < seen && !stop.compare_exchange_weak(seen, at))
                ;
            return true;
        });
        g = stop.load();
    } else {
        out = QByteArray(qsizetype(g * 3 + 2), Qt::Uninitialized);
        std::memcpy(out.data(), probe.data(), g * 3);
    }
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const char *rest = text + g * 4;
    const std::size_t left = n - g * 4;
    std::size_t size = g * 3, length = g * 4;
    if (left >= 5 && rest[4] == '"' && rest[3] == '=') {
        // The last group, with one or two characters of padding.
        const std::size_t got =
            base64::decodePaddedGroup(p + g * 4, rest[2] == '=' ? 2 : 1, o + size);
        if (got == 0)
            return std::nullopt;
        size += got;
        length += 4;
    } else if (left == 0 || rest[0] != '"') {
        return std::nullopt;
    }
    out.resize(qsizetype(size));
    if (buffers)
        buffers->keep(out);
    return Base64String{std::move(out), length};
}

Lifted liftLongStrings(const char *data, std::size_t size, KeptBuffers *buffers,
                       PartHelpers *helpers) {
    Lifted out;
    std::size_t copied = 0, i = 0;
    auto lift = [&](std::size_t start, std::size_t end, std::optional<QByteArray> decoded) {
        out.text.append(data + copied, start - copied);
        out.text += kLiftMarkJson;
        out.text += std::to_string(out.strings.size());
        out.strings.emplace_back(data + start, end - start);
        out.decoded.push_back(std::move(decoded));
        copied = end;
        i = end + 1;
    };
    while (i < size) {
        const char *q = static_cast<const char *>(std::memchr(data + i, '"', size - i));
        if (!q)
            break;
        std::size_t start = std::size_t(q - data) + 1, j = start;
        if (auto b64 = decodeBase64String(data + start, size - start, buffers, helpers)) {
            lift(start, start + b64->length, std::move(b64->bytes));
            continue;
        }
        j += plainRunLong(data + j, size - j, helpers);
        if (j < size && data[j] == '"' && j - start >= kLiftMinimum) {
            lift(start, j, std::nullopt);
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

// The number of the lifted string a parsed string value stands for, if it stands for one.
std::optional<std::size_t> liftedIndex(const Lifted &lifted, const std::string &value) {
    if (lifted.strings.empty() || value.size() <= kLiftMark.size() ||
        std::string_view(value).substr(0, kLiftMark.size()) != kLiftMark)
        return std::nullopt;
    std::size_t index = 0;
    const char *tail = value.data() + kLiftMark.size(), *end = value.data() + value.size();
    auto [stop, ec] = std::from_chars(tail, end, index);
    if (ec == std::errc() && stop == end && index < lifted.strings.size())
        return index;
    return std::nullopt;
}

// The lifted string a parsed string value stands for, or the value itself.
std::string_view liftedOr(const Lifted &lifted, const std::string &value) {
    const auto index = liftedIndex(lifted, value);
    return index ? lifted.strings[*index] : std::string_view(value);
}

} // namespace

std::optional<QByteArray> decodeBase64Strict(std::string_view in, PartHelpers *helpers) {
    if (in.size() % 4 != 0)
        return std::nullopt;
    std::size_t pad = 0;
    if (!in.empty() && in.back() == '=')
        pad = in.size() >= 2 && in[in.size() - 2] == '=' ? 2 : 1;
    QByteArray out = largeBufferToFill(qsizetype(in.size() / 4 * 3 - pad));
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const std::size_t full = in.size() / 4 - (pad ? 1 : 0);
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
    if (data)
        encodeBase64(*data, layout.bytes.data() + layout.dataAt, helpers);
    return layout.bytes;
}

VavoziriMessage::JsonLayout VavoziriMessage::jsonLayout(KeptBuffers *buffers) const {
    nlohmann::ordered_json j;
    j["type"] = type.toStdString();
    j["view"] = view.toStdString();
    if (!data)
        return {QByteArray::fromStdString(json::write(j, json::Style::Pretty)), 0};
    // The writer lays out the object with an empty "data"; the Base64 text, which needs no
    // escaping, goes between its quotes. The same bytes as writing the whole string, without
    // copying megabytes through the writer.
    j["data"] = "";
    const std::string frame = json::write(j, json::Style::Pretty);
    const std::size_t quotes = frame.rfind("\"\"");
    const qsizetype encoded = (data->size() + 2) / 3 * 4;
    JsonLayout out{bufferToFill(buffers, qsizetype(frame.size()) + encoded), quotes + 1};
    std::memcpy(out.bytes.data(), frame.data(), quotes + 1);
    std::memcpy(out.bytes.data() + quotes + 1 + encoded, frame.data() + quotes + 1,
                frame.size() - quotes - 1);
    return out;
}

void VavoziriMessage::writeData(char *dataAt, std::size_t from, std::size_t to) const {
    const auto *p = reinterpret_cast<const unsigned char *>(data->constData());
    const std::size_t whole = std::min(to, std::size_t(data->size()) / 3 * 3);
    if (whole > from)
        base64::encodeGroups(p + from, (whole - from) / 3, dataAt + from / 3 * 4);
    if (to > whole) // the last one or two bytes, with padding
        base64::encodeTail(p + whole, to - whole, dataAt + whole / 3 * 4);
}

std::optional<VavoziriMessage> VavoziriMessage::fromJson(const QByteArray &bytes, QString *error,
                                                         KeptBuffers *buffers,
                                                         PartHelpers *helpers) {
    auto fail = [&](const QString &why) -> std::optional<VavoziriMessage> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    Lifted lifted = liftLongStrings(bytes.constData(), std::size_t(bytes.size()), buffers, helpers);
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
        std::string_view value = liftedOr(lifted, it->get_ref<const std::string &>());
        (key[0] == 't' ? m.type : m.view) =
            QString::fromUtf8(value.data(), qsizetype(value.size()));
    }
    if (auto it = j.find("data"); it != j.end() && !it->is_null()) {
        if (!it->is_string())
            return fail(QStringLiteral("the \"data\" of the message is no string"));
        const auto &value = it->get_ref<const std::string &>();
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
