#include "peerlink/LongStrings.h"

#include "peerlink/Base64.h"
#include "platform/peer/ArrivingFrame.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <utility>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VV_X86_VECTORS 1
#endif

namespace vv {
namespace {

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

constexpr std::size_t kLiftMinimum = 4096;
constexpr std::string_view kLiftMarkJson = "\\u0000vv-lifted-";
constexpr std::string_view kLiftMark = std::string_view("\0vv-lifted-", 11);

// Text that may still be arriving: its bytes are there from the front up to what upTo() gives.
// Without a frame, all of it is.
struct Text {
    const char *data;
    std::size_t size;
    peer::ArrivingFrame *arriving = nullptr;

    // Waits for the bytes before `end` (at most size); gives how many are there, fewer than
    // asked only for an abandoned frame.
    std::size_t upTo(std::size_t end) const {
        return arriving ? arriving->waitFor(std::min(end, size)) : size;
    }
    bool has(std::size_t end) const { return upTo(end) >= std::min(end, size); }
};

// Decodes groups [from, groups) of Base64 text p into o, in parts beside the calling thread,
// up to the first group that is no Base64; gives where it stopped. The earliest stop in any part
// is where the text's Base64 ends; what parts decoded beyond it is dropped.
std::size_t decodeInParts(const unsigned char *p, std::size_t from, std::size_t groups,
                          unsigned char *o, PartHelpers *helpers) {
    std::atomic<std::size_t> stop{groups};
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
    return stop.load();
}

// Text of an arriving message is decoded a step at a time as it comes (the follower is woken
// once a step came, not for every record); once it is all there, the rest goes in parts.
constexpr std::size_t kStepGroups = 256 * 1024; // a megabyte of text

// decodeInParts for text from `start` on that may still be arriving. Gives where the Base64
// stopped, or nothing where the frame was abandoned first.
std::optional<std::size_t> decodeArriving(const Text &t, std::size_t start, std::size_t from,
                                          std::size_t groups, unsigned char *o,
                                          PartHelpers *helpers) {
    const auto *p = reinterpret_cast<const unsigned char *>(t.data + start);
    std::size_t g = from;
    while (g < groups) {
        const std::size_t want = start + std::min(groups, g + kStepGroups) * 4;
        const std::size_t have = t.upTo(want);
        if (have < want)
            return std::nullopt;
        const std::size_t avail = std::min(groups, (have - start) / 4);
        const std::size_t at = avail == groups
                                   ? decodeInParts(p, g, groups, o, helpers)
                                   : g + base64::decodeGroups(p + g * 4, avail - g, o + g * 3);
        if (at < avail)
            return at;
        g = avail;
    }
    return g;
}

// A string of Base64 text at least kLiftMinimum long, from `start` (just after its opening
// quote), decoded while its closing quote is sought: one pass over the megabytes of a payload
// instead of one to find its end and one to decode it. Nothing where the string is shorter than
// kLiftMinimum or anything but standard Base64 up to its closing quote (or the frame was
// abandoned).
std::optional<Base64String> decodeBase64String(const Text &t, std::size_t start,
                                               KeptBuffers *buffers, PartHelpers *helpers) {
    const char *text = t.data + start;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const std::size_t n = t.size - start, groups = n / 4;
    // Most strings end within the first groups, decoded here: only a longer one gets a buffer
    // for all that may follow in the message, decoded in parallel parts.
    constexpr std::size_t kProbeGroups = 4096;
    std::array<unsigned char, kProbeGroups * 3> probe;
    const std::size_t probeGroups = std::min(groups, kProbeGroups);
    if (!t.has(start + probeGroups * 4))
        return std::nullopt;
    std::size_t g = base64::decodeGroups(p, probeGroups, probe.data());
    if (g * 4 < kLiftMinimum)
        return std::nullopt;
    QByteArray out;
    if (g < groups && g == probeGroups) {
        // A payload may be kept with a snapshot for long: no buffer much larger than it.
        out = bufferToFill(buffers, qsizetype(groups * 3), KeptBuffers::Fit::Close);
        std::memcpy(out.data(), probe.data(), g * 3);
        const auto stop = decodeArriving(t, start, g, groups,
                                         reinterpret_cast<unsigned char *>(out.data()), helpers);
        if (!stop)
            return std::nullopt;
        g = *stop;
    } else {
        out = QByteArray(qsizetype(g * 3 + 2), Qt::Uninitialized);
        std::memcpy(out.data(), probe.data(), g * 3);
    }
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const char *rest = text + g * 4;
    const std::size_t left = n - g * 4;
    if (!t.has(start + g * 4 + 5))
        return std::nullopt;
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

// One string of the text, from just after its opening quote: where it ends (its closing quote,
// or at or beyond the text's end where it does not end), and whether it is lifted, with its
// bytes where it is Base64.
struct StringAt {
    std::size_t end;
    bool lift = false;
    std::optional<QByteArray> decoded;
};

StringAt walkString(const Text &t, std::size_t start, KeptBuffers *buffers, PartHelpers *helpers,
                    FollowedString *followed) {
    const char *data = t.data;
    const std::size_t size = t.size;
    std::optional<Base64String> b64 = followed && followed->start == start
                                          ? std::exchange(followed->value, std::nullopt)
                                          : decodeBase64String(t, start, buffers, helpers);
    if (b64)
        return {start + b64->length, true, std::move(b64->bytes)};
    std::size_t j = start + plainRunLong(data + start, size - start, helpers);
    if (j < size && data[j] == '"' && j - start >= kLiftMinimum)
        return {j, true, std::nullopt};
    // Not liftable: walk to the end of this string, honouring escapes.
    while (j < size && data[j] != '"')
        j += data[j] == '\\' ? 2 : 1;
    return {j, false, std::nullopt};
}

} // namespace

Lifted liftLongStrings(const char *data, std::size_t size, KeptBuffers *buffers,
                       PartHelpers *helpers, FollowedString *followed) {
    const Text t{data, size};
    Lifted out;
    std::size_t copied = 0, i = 0;
    while (i < size) {
        const char *q = static_cast<const char *>(std::memchr(data + i, '"', size - i));
        if (!q)
            break;
        const std::size_t start = std::size_t(q - data) + 1;
        StringAt s = walkString(t, start, buffers, helpers, followed);
        i = s.end + 1;
        if (!s.lift)
            continue;
        out.text.append(data + copied, start - copied);
        out.text += kLiftMarkJson;
        out.text += std::to_string(out.strings.size());
        out.strings.emplace_back(data + start, s.end - start);
        out.decoded.push_back(std::move(s.decoded));
        copied = s.end;
    }
    if (!out.strings.empty())
        out.text.append(data + copied, size - copied);
    return out;
}

std::optional<FollowedString> followLongString(peer::ArrivingFrame &frame, KeptBuffers *buffers,
                                               PartHelpers *helpers) {
    // The first bytes, where a message's long string begins (after its type, its view and their
    // keys), are walked as liftLongStrings walks them; the first string whose Base64 runs on to
    // their end is the one followed. A string that ends this close to their end may be judged
    // by bytes beyond them: nothing is followed then.
    constexpr std::size_t kFirstBytes = 64 * 1024, kMargin = 8;
    const std::size_t first = std::min(frame.size(), kFirstBytes);
    if (frame.waitFor(first) < first)
        return std::nullopt;
    const char *data = frame.data();
    const Text head{data, first};
    std::vector<unsigned char> scratch(first / 4 * 3);
    std::size_t i = 0;
    while (i < first) {
        const char *q = static_cast<const char *>(std::memchr(data + i, '"', first - i));
        if (!q)
            return std::nullopt;
        const std::size_t start = std::size_t(q - data) + 1, groups = (first - start) / 4;
        if (groups * 4 >= kLiftMinimum &&
            base64::decodeGroups(reinterpret_cast<const unsigned char *>(data + start), groups,
                                 scratch.data()) == groups) {
            auto value =
                decodeBase64String(Text{data, frame.size(), &frame}, start, buffers, helpers);
            if (frame.abandoned())
                return std::nullopt;
            return FollowedString{start, std::move(value)};
        }
        const StringAt s = walkString(head, start, nullptr, nullptr, nullptr);
        if (s.end + kMargin >= first)
            return std::nullopt;
        i = s.end + 1;
    }
    return std::nullopt;
}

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

std::string_view liftedOr(const Lifted &lifted, const std::string &value) {
    const auto index = liftedIndex(lifted, value);
    return index ? lifted.strings[*index] : std::string_view(value);
}

} // namespace vv
