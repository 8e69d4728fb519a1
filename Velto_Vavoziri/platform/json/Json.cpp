/*
 * Writes nlohmann-json values through a recursive Writer that takes layout, slash escaping and key
 * order from the Style. Reads text through SAX handlers that stop building once nesting passes
 * maxDepth. parse() fills a value through DepthLimitedReader. sortedTight() builds no value:
 * TightWriter assembles the SortedTight text in a stack of frames as events arrive. layOut() then
 * adds the Sorted layout to such text in two passes, one measuring and one appending. The writer
 * and both readers all accept at most maxDepth nested containers, so any text parse() accepts can
 * be written back.
 */
#include "platform/json/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vv::json {
namespace {

// Only the quote, the backslash and C0 controls are escaped. Bytes of 0x80 and above pass through
// unchanged, so UTF-8 is kept as it is. Writer escapes '/' only for Compact, and TightWriter never
// does.
void writeString(std::string &out, const std::string &s, bool escapeSlash) {
    static const char *hex = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '/':
            if (escapeSlash)
                out += "\\/";
            else
                out.push_back('/');
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void writeDouble(std::string &out, double d) {
    if (!std::isfinite(d))
        throw WriteError("JSON cannot hold the number " +
                         std::string(std::isnan(d) ? "NaN" : "infinity"));
    char buf[64];
    // to_chars without a precision gives the shortest text that reads back as the same double,
    // well within the 64 bytes given.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, end);
}

std::string tooDeep() {
    return "the JSON text is nested more than " + std::to_string(maxDepth) + " levels deep";
}

// Where a value stands, for the task key order of the Action style.
enum class Role { Root, RootTasks, Task, Other };

template <class J> struct Writer {
    Style style;
    std::string out;

    // Compact and SortedTight are the styles without whitespace. Sorted and Action are both laid
    // out and sorted, and SortedTight is sorted but not laid out.
    bool pretty() const { return style != Style::Compact && style != Style::SortedTight; }
    bool sorted() const {
        return style == Style::Sorted || style == Style::Action || style == Style::SortedTight;
    }

    // Two spaces per level, so depth 3 gives a line break followed by six spaces.
    void newline(int depth) {
        out.push_back('\n');
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }

    void value(const J &v, int depth, Role role) {
        switch (v.type()) {
        case nlohmann::detail::value_t::null:
            out += "null";
            break;
        case nlohmann::detail::value_t::boolean:
            out += v.template get<bool>() ? "true" : "false";
            break;
        case nlohmann::detail::value_t::number_integer: {
            char buf[32];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.template get<std::int64_t>());
            out.append(buf, end);
            break;
        }
        case nlohmann::detail::value_t::number_unsigned: {
            char buf[32];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.template get<std::uint64_t>());
            out.append(buf, end);
            break;
        }
        case nlohmann::detail::value_t::number_float:
            writeDouble(out, v.template get<double>());
            break;
        case nlohmann::detail::value_t::string:
            writeString(out, v.template get_ref<const std::string &>(), style == Style::Compact);
            break;
        case nlohmann::detail::value_t::array:
        case nlohmann::detail::value_t::object:
            // Checked before descending: the recursion never goes deeper than the limit.
            if (static_cast<std::size_t>(depth) >= maxDepth)
                throw WriteError(tooDeep());
            // Only an array sitting directly under the root object's "tasks" key hands its
            // elements the Task role.
            if (v.is_array())
                array(v, depth, role == Role::RootTasks);
            else
                object(v, depth, role);
            break;
        default:
            throw WriteError("JSON cannot hold binary data");
        }
    }

    void array(const J &v, int depth, bool tasksOfRoot) {
        // Empty containers stay "[]" and "{}" in every style, which is also the form layOut()
        // leaves untouched.
        if (v.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const auto &element : v) {
            if (!first)
                out.push_back(',');
            first = false;
            if (pretty())
                newline(depth + 1);
            value(element, depth + 1, tasksOfRoot ? Role::Task : Role::Other);
        }
        if (pretty())
            newline(depth);
        out.push_back(']');
    }

    void object(const J &v, int depth, Role role) {
        // Task order applies only to objects that are elements of the root's "tasks" array, and
        // only in the Action style.
        bool isTask = role == Role::Task && style == Style::Action;
        if (v.empty()) {
            out += "{}";
            return;
        }
        // Members are held as pointers into v, so sorting moves no keys or values. v outlives both
        // the sort and the writing.
        std::vector<std::pair<const std::string *, const J *>> members;
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it)
            members.emplace_back(&it.key(), &it.value());
        if (sorted()) {
            if (isTask) {
                // For example, the keys "name", "do", "as", "id" rank 7, 5, 0, 6, so they are
                // written as "as", "do", "id", "name". Keys that share rank 7 fall back to byte
                // order.
                std::stable_sort(members.begin(), members.end(), [](const auto &a, const auto &b) {
                    int ra = taskKeyRank(*a.first), rb = taskKeyRank(*b.first);
                    if (ra != rb)
                        return ra < rb;
                    return *a.first < *b.first;
                });
            } else {
                std::sort(members.begin(), members.end(),
                          [](const auto &a, const auto &b) { return *a.first < *b.first; });
            }
        }
        out.push_back('{');
        bool first = true;
        for (const auto &[key, member] : members) {
            if (!first)
                out.push_back(',');
            first = false;
            if (pretty())
                newline(depth + 1);
            writeString(out, *key, style == Style::Compact);
            // Laid-out styles put " : " between a key and its value, the same text layOut()
            // inserts.
            out += pretty() ? " : " : ":";
            // The Role::RootTasks role is given only to the "tasks" member of the root object.
            // Every other member gets Role::Other, so a deeper "tasks" is sorted plainly.
            value(*member, depth + 1,
                  role == Role::Root && *key == "tasks" ? Role::RootTasks : Role::Other);
        }
        if (pretty())
            newline(depth);
        out.push_back('}');
    }
};

template <class J> std::string writeAny(const J &value, Style style) {
    // Starts at depth 0 with Role::Root, so the root object's "tasks" member can be recognised.
    Writer<J> w{style, {}};
    w.value(value, 0, Role::Root);
    return std::move(w.out);
}

} // namespace

// nlohmann-json's own reader into a value, refusing nesting deeper than maxDepth as it reads. Its
// events are handled by the library's reader into a value (a callback on every value, the other
// way to limit the depth, makes reading ten times slower). Past the limit nothing more is built,
// so a deep text costs time, not memory, and the rest of the text is still read to its end:
// malformed text is told as malformed whatever its depth.
template <class J> class DepthLimitedReader : public nlohmann::detail::json_sax_dom_parser<J> {
    using Base = nlohmann::detail::json_sax_dom_parser<J>;

public:
    // The true makes Base throw on malformed text, and parse() turns those library exceptions into
    // ParseError.
    explicit DepthLimitedReader(J &value) : Base(value, true) {}
    bool deep() const { return deep_; }

    bool null() { return deep_ || Base::null(); }
    bool boolean(bool v) { return deep_ || Base::boolean(v); }
    bool number_integer(typename J::number_integer_t v) { return deep_ || Base::number_integer(v); }
    bool number_unsigned(typename J::number_unsigned_t v) {
        return deep_ || Base::number_unsigned(v);
    }
    bool number_float(typename J::number_float_t v, const typename J::string_t &text) {
        return deep_ || Base::number_float(v, text);
    }
    bool string(typename J::string_t &v) { return deep_ || Base::string(v); }
    bool binary(typename J::binary_t &v) { return deep_ || Base::binary(v); }
    bool key(typename J::string_t &v) { return deep_ || Base::key(v); }
    // open() both counts and decides. Once it reports deep, neither this container nor anything
    // after it reaches Base, and Base's stack stays as it was.
    bool start_object(std::size_t n) { return open() || Base::start_object(n); }
    bool end_object() { return close() || Base::end_object(); }
    bool start_array(std::size_t n) { return open() || Base::start_array(n); }
    bool end_array() { return close() || Base::end_array(); }

private:
    // True when the event is not the value's to see.
    bool open() {
        // With maxDepth 256, the 257th nested opening finds depth_ at 256 and sets deep_. deep_
        // never clears, so events after the text climbs back out are skipped as well.
        if (!deep_ && depth_ >= maxDepth)
            deep_ = true;
        ++depth_;
        return deep_;
    }
    bool close() {
        --depth_;
        return deep_;
    }

    std::size_t depth_ = 0;
    bool deep_ = false;
};

// Syntax errors leave sax_parse as library exceptions and are rethrown with the library's message.
// The depth check comes only after a complete read, so a text that is both too deep and malformed
// is reported as malformed.
template <class J> J parse(std::string_view text) {
    J value;
    DepthLimitedReader<J> reader(value);
    try {
        J::sax_parse(text.begin(), text.end(), &reader);
    } catch (const typename J::exception &e) {
        throw ParseError(e.what());
    }
    if (reader.deep())
        throw ParseError(tooDeep());
    return value;
}

// Explicit instantiations for the two value types the header names, since the template's body
// exists only in this file.
template nlohmann::json parse<nlohmann::json>(std::string_view);
template nlohmann::ordered_json parse<nlohmann::ordered_json>(std::string_view);

// Any key outside the list gets rank 7, so the Action writer places it after the seven leading
// keys, sorted by bytes.
int taskKeyRank(const std::string &key) {
    static const char *const order[] = {"as", "dispatch", "in", "on", "if", "do", "id"};
    for (int i = 0; i < 7; ++i)
        if (key == order[i])
            return i;
    return 7;
}

std::string write(const nlohmann::ordered_json &value, Style style) {
    return writeAny(value, style);
}
std::string write(const nlohmann::json &value, Style style) {
    return writeAny(value, style);
}

namespace {

// Writes the value of a text in the SortedTight style as the reader reports it: an array's text
// grows as its elements come, an object keeps its members' texts until it ends and then writes
// them sorted (the last of equal keys, as the reader's value keeps it). Past the nesting limit
// nothing more is written, and the text is refused at its end, as parse() refuses it.
class TightWriter {
public:
    std::string result;
    bool deep() const { return deep_; }

    bool null() { return scalar("null"); }
    bool boolean(bool v) { return scalar(v ? "true" : "false"); }
    bool number_integer(std::int64_t v) { return number(v); }
    bool number_unsigned(std::uint64_t v) { return number(v); }
    bool number_float(double v, const std::string &) {
        std::string text;
        writeDouble(text, v);
        return scalar(std::move(text));
    }
    bool string(std::string &v) {
        std::string text;
        writeString(text, v, false);
        return scalar(std::move(text));
    }
    bool binary(nlohmann::json::binary_t &) { throw WriteError("JSON cannot hold binary data"); }
    // The key waits in the innermost frame until its value is put. Past the limit, keys are
    // dropped with everything else.
    bool key(std::string &k) {
        if (!deep_)
            frames_.back().key = std::move(k);
        return true;
    }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // parse_error throws ParseError itself, so sortedTight() needs no try block and never returns
    // a partial text.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) {
        throw ParseError(e.what());
    }

private:
    struct Frame {
        bool object = false;
        std::string text; // an array's, from its "["
        std::string key;
        std::vector<std::pair<std::string, std::string>> members;
    };

    template <class N> bool number(N v) {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        return scalar(std::string(buf, end));
    }
    // Every event returns true, so the library reads the whole text whatever its depth.
    bool scalar(std::string text) {
        if (!deep_)
            put(std::move(text));
        return true;
    }
    // With no frame open, the value is the whole result. In an object, the text is paired with the
    // pending key. In an array, it is appended, with a comma unless the text is still only "["
    // (size 1).
    void put(std::string text) {
        if (frames_.empty()) {
            result = std::move(text);
            return;
        }
        Frame &f = frames_.back();
        if (f.object) {
            f.members.emplace_back(std::move(f.key), std::move(text));
            return;
        }
        if (f.text.size() > 1)
            f.text.push_back(',');
        f.text += text;
    }
    // Past the limit no frame is pushed, so the stack never holds more than maxDepth frames. An
    // object frame starts with empty text because its text is built when it closes.
    bool open(bool object) {
        if (!deep_ && frames_.size() >= maxDepth)
            deep_ = true;
        if (!deep_)
            frames_.push_back({object, object ? std::string() : std::string("["), {}, {}});
        return true;
    }
    // Once deep_ is set nothing is popped. The frames left behind are never written, because
    // sortedTight() throws after the read.
    bool close() {
        if (deep_)
            return true;
        Frame f = std::move(frames_.back());
        frames_.pop_back();
        if (!f.object) {
            f.text.push_back(']');
            put(std::move(f.text));
            return true;
        }
        auto &m = f.members;
        // The sort is stable, so members with equal keys stay in reading order and the last one is
        // kept below. For example, {"b":1,"a":2,"b":3} sorts to a:2, b:1, b:3; b:1 is skipped
        // because the next member has the same key, giving {"a":2,"b":3}.
        std::stable_sort(m.begin(), m.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        std::string text = "{";
        for (std::size_t i = 0; i < m.size(); ++i) {
            if (i + 1 < m.size() && m[i + 1].first == m[i].first)
                continue; // a later member of the same key replaces it
            if (text.size() > 1)
                text.push_back(',');
            writeString(text, m[i].first, false);
            text.push_back(':');
            text += m[i].second;
        }
        text.push_back('}');
        put(std::move(text));
        return true;
    }

    std::vector<Frame> frames_;
    bool deep_ = false;
};

} // namespace

std::string sortedTight(std::string_view text) {
    TightWriter writer;
    // The json type's SAX interface drives TightWriter directly, so no value is created on the
    // way.
    nlohmann::json::sax_parse(text.begin(), text.end(), &writer);
    if (writer.deep())
        throw ParseError(tooDeep());
    return std::move(writer.result);
}

namespace {

// What layOut() adds, as the writer lays a value out: after an opening bracket and after a comma,
// a new line indented to the depth of what follows; a new line before a closing bracket; " : "
// between a key and its value. Empty brackets stay as they are. Strings are copied whole.
template <class Out> void layOutInto(std::string_view tight, Out &&out) {
    std::size_t depth = 0;
    const char *p = tight.data(), *end = p + tight.size();
    auto newline = [&] { out.lineBreak(depth * 2); };
    while (p < end) {
        const char c = *p;
        switch (c) {
        case '"': {
            const char *q = p + 1;
            // A backslash skips the character after it, so an escaped quote does not end the
            // string. An unterminated string is copied to the end of the text.
            while (q < end && *q != '"')
                q += *q == '\\' && q + 1 < end ? 2 : 1;
            q = q < end ? q + 1 : end;
            out.copy(p, q);
            p = q;
            continue;
        }
        case '{':
        case '[':
            // An opening bracket followed at once by its closing one is copied as a unit with no
            // line break, matching the writer's "[]" and "{}".
            if (p + 1 < end && p[1] == (c == '{' ? '}' : ']')) {
                out.copy(p, p + 2);
                p += 2;
                continue;
            }
            out.copy(p, p + 1);
            ++depth;
            newline();
            break;
        case '}':
        case ']':
            // Clamped at zero so that a stray closing bracket cannot wrap the unsigned depth
            // around.
            depth = depth ? depth - 1 : 0;
            newline();
            out.copy(p, p + 1);
            break;
        case ',':
            out.copy(p, p + 1);
            newline();
            break;
        case ':':
            // The only character rewritten: a colon outside strings becomes " : ". Colons inside
            // strings were already copied along with their string.
            out.copy(" : ", " : " + 3);
            break;
        default: {
            // A number or a literal, up to the next structural character.
            const char *q = p + 1;
            // The scan stops at a separator or a closing bracket. The loop continues without
            // advancing p, so the next pass handles that character.
            while (q < end && !std::strchr(",:]}", *q))
                ++q;
            out.copy(p, q);
            p = q;
            continue;
        }
        }
        ++p;
    }
}

} // namespace

std::string layOut(std::string_view tight) {
    // Measured first: the text is made at its exact size, without the slack of growing it.
    struct Count {
        // Count and Append receive the same calls in the same order, so count.n is exactly the
        // size of the final text.
        std::size_t n = 0;
        void copy(const char *from, const char *to) { n += std::size_t(to - from); }
        void lineBreak(std::size_t indent) { n += 1 + indent; }
    } count;
    layOutInto(tight, count);
    struct Append {
        std::string &s;
        void copy(const char *from, const char *to) { s.append(from, to); }
        void lineBreak(std::size_t indent) {
            s.push_back('\n');
            s.append(indent, ' ');
        }
    };
    std::string text;
    text.reserve(count.n);
    layOutInto(tight, Append{text});
    return text;
}

// The value goes through text because widening 0.1f directly gives the float's exact value,
// 0.100000001490116... to_chars gives the float's shortest form, "0.1", and from_chars reads that
// back as the double 0.1.
double fromFloat(float value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    double d = 0;
    std::from_chars(buf, end, d);
    return d;
}

} // namespace vv::json
