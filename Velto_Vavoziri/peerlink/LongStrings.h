#pragma once
// The strings of megabytes in a message's text (the Base64 of a payload, long texts): the JSON
// parser copies strings one byte at a time, so they are lifted out of the text before it is
// parsed and put back afterwards; a Base64 string is decoded while its end is sought. The
// parser still checks everything else, and a lifted string needs no check of its own (plain
// ASCII without escapes is always a valid JSON string). The mark that stands in for a lifted
// string begins with an escaped NUL, which no payload of ours holds.
//
// A message's first long Base64 string may also be decoded while the message still arrives
// (followLongString), and its lifting then takes what was found there.
//
// Pure functions of the text: callable from any thread.

#include "peerlink/PartHelpers.h"
#include "platform/memory/KeptBuffers.h"
#include "platform/memory/LargeBuffer.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

namespace peer {
class ArrivingFrame;
}

// Payloads reach tens of megabytes, so large payloads are coded in parts on a few threads.

// A buffer about to be filled at once: one of `buffers` where given, else a new one. Kept there
// only once written (written through while shared, it would be copied).
inline QByteArray bufferToFill(KeptBuffers *buffers, qsizetype size,
                               KeptBuffers::Fit fit = KeptBuffers::Fit::Loose) {
    return buffers ? buffers->take(size, fit) : largeBufferToFill(size);
}

// Below this many bytes a payload is coded on the calling thread alone.
inline constexpr std::size_t kParallelMinimum = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxParts = 4;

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

// A string of Base64 text decoded while its closing quote was sought.
struct Base64String {
    QByteArray bytes;
    std::size_t length; // of the text, up to the closing quote
};

// What a message's first long Base64 string was found to be while the message arrived: where
// its text starts (after its opening quote) and, unless it turned out to be no Base64 string,
// its bytes.
struct FollowedString {
    std::size_t start = 0;
    std::optional<Base64String> value;
};

struct Lifted {
    std::string text;                      // the JSON with long strings replaced by marks
    std::vector<std::string_view> strings; // the lifted strings, by mark number
    // A lifted string's bytes where it is Base64 (decoded while its end was sought), by number.
    std::vector<std::optional<QByteArray>> decoded;
};

// The text with its long strings lifted (text empty where none is). With `buffers`, large
// decoded strings take buffers from them; with `helpers`, strings of megabytes are searched and
// decoded in parts. With `followed`, found for this text, the string there is taken from it.
Lifted liftLongStrings(const char *data, std::size_t size, KeptBuffers *buffers,
                       PartHelpers *helpers, FollowedString *followed = nullptr);

// The number of the lifted string a parsed string value stands for, if it stands for one.
std::optional<std::size_t> liftedIndex(const Lifted &lifted, const std::string &value);
// The lifted string a parsed string value stands for, or the value itself.
std::string_view liftedOr(const Lifted &lifted, const std::string &value);

// Follows a message as it arrives: finds its first long string from its first bytes and decodes
// it as its bytes come, as liftLongStrings would. Nothing where the first bytes hold no string
// that runs beyond them as Base64, or where the frame was abandoned.
std::optional<FollowedString> followLongString(peer::ArrivingFrame &frame, KeptBuffers *buffers,
                                               PartHelpers *helpers);

} // namespace vv
