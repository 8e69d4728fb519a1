/*
 * Decodes and encodes the space maps and scene nodes that devices send. decodeSpaceMap from text
 * first tries DirectReader, a scanner that fills the records straight from the text and may read
 * the mesh list in parallel parts through PartHelpers. When the scanner gives up, the text is
 * parsed into a JSON value and the general decoder reads it through member, text, toFloat,
 * toInteger and list, which throw SpaceMapError naming the key concerned. Scene nodes are decoded
 * only from parsed values, with a limit on nesting. Each encode writes a record back with keys in
 * a fixed order and floats through json::fromFloat.
 */
#include "peerlink/ARSpaceMap.h"

#include "peerlink/PartHelpers.h"
#include "platform/json/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace vv {
namespace {

using Json = nlohmann::json;

// Scene trees nest; a crafted message must not exhaust the stack.
constexpr int maxNodeDepth = 64;

// An absent key and a null value both fail, each with its own message.
const Json &member(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end())
        throw SpaceMapError(std::string("missing key \"") + key + "\"");
    if (it->is_null())
        throw SpaceMapError(std::string("null value for key \"") + key + "\"");
    return *it;
}

const Json &objectValue(const Json &value, const char *what) {
    if (!value.is_object())
        throw SpaceMapError(std::string(what) + " is not an object");
    return value;
}

std::string text(const Json &object, const char *key) {
    const Json &v = member(object, key);
    if (!v.is_string())
        throw SpaceMapError(std::string("\"") + key + "\" is not a string");
    return v.get<std::string>();
}

// Rejects non-numbers, non-finite values and magnitudes above the largest float, so the cast to
// float is never given a value out of range. Example: 1e39 throws; 3.5 becomes 3.5f.
float toFloat(const Json &v, const char *key) {
    if (!v.is_number())
        throw SpaceMapError(std::string("\"") + key + "\" holds a value that is not a number");
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
        throw SpaceMapError(std::string("\"") + key + "\" holds a number beyond the float range");
    return static_cast<float>(d);
}

// Accepts integers within [lo, hi], and floats without a fraction inside that range. Unsigned
// values are checked against hi only. Example with the index range: 7.0 gives 7, while 7.5 and
// 40000 throw.
std::int64_t toInteger(const Json &v, const char *key, std::int64_t lo, std::int64_t hi) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(hi))
                throw SpaceMapError(std::string("\"") + key + "\" holds an integer out of range");
            return static_cast<std::int64_t>(u);
        }
        auto i = v.get<std::int64_t>();
        if (i < lo || i > hi)
            throw SpaceMapError(std::string("\"") + key + "\" holds an integer out of range");
        return i;
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= static_cast<double>(lo) &&
            d <= static_cast<double>(hi))
            return static_cast<std::int64_t>(d);
    }
    throw SpaceMapError(std::string("\"") + key + "\" holds a value that is not a fitting integer");
}

// Fails on a missing value, a non-array value and any null element. `element` decides everything
// else and may throw.
template <class T, class F> std::vector<T> list(const Json &object, const char *key, F element) {
    const Json &v = member(object, key);
    if (!v.is_array())
        throw SpaceMapError(std::string("\"") + key + "\" is not a list");
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json &e : v) {
        if (e.is_null())
            throw SpaceMapError(std::string("null element in \"") + key + "\"");
        out.push_back(element(e));
    }
    return out;
}

std::vector<float> floats(const Json &object, const char *key) {
    return list<float>(object, key, [key](const Json &e) { return toFloat(e, key); });
}

// Each of these keys is required; other keys are ignored because only named keys are looked up.
ARPlane decodePlane(const Json &value) {
    const Json &o = objectValue(value, "a plane");
    ARPlane p;
    p.name = text(o, "name");
    p.id = text(o, "id");
    p.type = text(o, "type");
    p.transform = floats(o, "transform");
    p.alignment = text(o, "alignment");
    p.center = floats(o, "center");
    p.extent = floats(o, "extent");
    p.points = floats(o, "points");
    return p;
}

ARSpaceAnchor decodeAnchor(const Json &value) {
    const Json &o = objectValue(value, "an anchor");
    ARSpaceAnchor a;
    a.name = text(o, "name");
    a.id = text(o, "id");
    a.type = text(o, "type");
    a.transform = floats(o, "transform");
    return a;
}

ARMesh decodeMesh(const Json &value) {
    const Json &o = objectValue(value, "a mesh");
    ARMesh m;
    m.points = floats(o, "points");
    // Each index must fit a signed 16-bit integer, -32768 to 32767.
    m.indices = list<std::int16_t>(o, "indices", [](const Json &e) {
        return static_cast<std::int16_t>(toInteger(e, "indices", -32768, 32767));
    });
    return m;
}

ARScnNode decodeNode(const Json &value, int depth) {
    // depth is 0 at the root, so levels 0 to 64 are read and the 66th level throws. The check runs
    // before the node is read, so a deep chain stops before it recurses any further.
    if (depth > maxNodeDepth)
        throw SpaceMapError("scene nodes nested too deeply");
    const Json &o = objectValue(value, "a scene node");
    ARScnNode n;
    n.name = text(o, "name");
    n.type = text(o, "type");
    n.position = text(o, "position");
    n.rotation = text(o, "rotation");
    n.scaling = text(o, "scaling");
    n.opacity = toFloat(member(o, "opacity"), "opacity");
    const Json &hidden = member(o, "hidden");
    if (!hidden.is_boolean())
        throw SpaceMapError("\"hidden\" is not a boolean");
    n.hidden = hidden.get<bool>();
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    // The three counts accept the whole int64 range.
    n.vertices = toInteger(member(o, "vertices"), "vertices", lo, hi);
    n.polygons = toInteger(member(o, "polygons"), "polygons", lo, hi);
    n.materials = toInteger(member(o, "materials"), "materials", lo, hi);
    n.children =
        list<ARScnNode>(o, "children", [depth](const Json &e) { return decodeNode(e, depth + 1); });
    return n;
}

nlohmann::ordered_json floatList(const std::vector<float> &values) {
    auto out = nlohmann::ordered_json::array();
    for (float f : values)
        out.push_back(vv::json::fromFloat(f));
    return out;
}

// Reads a space map straight from its JSON text into the records, without a parsed value in
// between (for a map of 20 MB that value costs more than the reading). It takes the plain form a
// device writes: strings of printable ASCII without escapes, numbers as floats or, for mesh
// indices, as integers, every key once. Anything else, valid or not, ends it with nothing, and the
// general decoder (parse, then decode the value) reads the map or says what is wrong with it: the
// result is the same either way, only slower.
class DirectReader {
public:
    // Part readers are built without helpers, so a part is never split again.
    explicit DirectReader(std::string_view text, PartHelpers *helpers = nullptr)
        : p_(text.data()), end_(text.data() + text.size()), helpers_(helpers) {}

    std::optional<ARSpaceMap> map() {
        ARSpaceMap m;
        // Key numbers 1 to 8 match the eight fields, so object can require each of them exactly
        // once. An unknown key is skipped and counts as 0.
        const bool read = object(8, [&](std::string_view key) -> int {
            if (key == "center")
                return 1 + floats(m.center);
            if (key == "extent")
                return 2 + floats(m.extent);
            if (key == "anchors")
                return 3 + list(m.anchors, [&](ARSpaceAnchor &a) { return anchor(a); });
            if (key == "planes")
                return 4 + list(m.planes, [&](ARPlane &plane) { return this->plane(plane); });
            if (key == "meshes")
                return 5 + meshes(m.meshes);
            if (key == "points")
                return 6 + floats(m.points);
            if (key == "sessionId")
                return 7 + string(m.sessionId);
            if (key == "contextId")
                return 8 + string(m.contextId);
            return skip(0) ? 0 : -1;
        });
        space();
        // Anything but whitespace after the closing brace fails the whole direct read.
        if (!read || p_ != end_)
            return std::nullopt;
        return m;
    }

private:
    // Readers of a value give 0 when it was read and kFailed when not; a field adds its key's
    // number (1 to the object's count of keys), so the object learns which key was read, or gets
    // a number beyond its keys for a failure.
    static constexpr int kFailed = 1000;

    // Skips only the four whitespace characters JSON allows.
    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    // Skips whitespace first, so whitespace may come before every token.
    bool take(char c) {
        space();
        if (p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }

    // An object whose known keys (numbered 1..keys by `field`, which reads the value) must all be
    // there, each once; `field` gives 0 for an unknown key it skipped, -1 when that failed.
    template <class Field> bool object(int keys, Field field) {
        if (!take('{'))
            return false;
        // Bit n of seen marks key n, and bit 0 is never set. Example with keys = 4: after all four
        // keys seen is 0b11110 = 30, which equals (1 << 5) - 2. A missing key leaves a bit clear
        // and the object fails.
        std::uint32_t seen = 0;
        if (!take('}')) {
            do {
                std::string_view key;
                if (!plainString(key) || !take(':'))
                    return false;
                const int read = field(key);
                if (read == 0)
                    continue;
                // A result above keys means a field reader failed (kFailed plus the key number).
                // -1 means a skip of an unknown key failed.
                if (read < 0 || read > keys)
                    return false;
                const std::uint32_t bit = 1u << read;
                // A key met twice fails here and leaves the map to the general decoder.
                if (seen & bit)
                    return false;
                seen |= bit;
            } while (take(','));
            if (!take('}'))
                return false;
        }
        return seen == ((1u << (keys + 1)) - 2);
    }

    // Elements are appended as they are read. After a failure out keeps what was read, and the
    // whole direct read is abandoned anyway. An empty list reads as 0 and adds nothing.
    template <class T, class Element> int list(std::vector<T> &out, Element element) {
        if (!take('['))
            return kFailed;
        if (take(']'))
            return 0;
        do {
            out.emplace_back();
            if (!element(out.back()))
                return kFailed;
        } while (take(','));
        return take(']') ? 0 : kFailed;
    }

    // Stops at the first quote. A backslash, a control byte or a non-ASCII byte fails, so escapes
    // and UTF-8 text go to the general decoder. The view points into the input text; nothing is
    // copied.
    bool plainString(std::string_view &out) {
        if (!take('"'))
            return false;
        const char *start = p_;
        while (p_ != end_ && *p_ != '"') {
            const auto c = static_cast<unsigned char>(*p_);
            if (c < 0x20 || c >= 0x80 || c == '\\')
                return false;
            ++p_;
        }
        if (p_ == end_)
            return false;
        out = std::string_view(start, size_t(p_ - start));
        ++p_;
        return true;
    }
    int string(std::string &out) {
        std::string_view s;
        if (!plainString(s))
            return kFailed;
        out.assign(s);
        return 0;
    }

    // A number as JSON writes it; `integral` when it has neither fraction nor exponent.
    bool number(std::string_view &out, bool &integral) {
        // Follows JSON's grammar: an optional minus, then a lone 0 or a run of digits, then an
        // optional fraction and an optional exponent. "-1.5e3" reads whole with integral false,
        // and "42" with integral true. In "012" only the "0" is taken, and the caller then fails
        // on the "1" where it expects a comma or a bracket.
        space();
        const char *start = p_;
        auto digits = [&] {
            const char *from = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
            return p_ - from;
        };
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (p_ != end_ && *p_ == '0')
            ++p_;
        else if (digits() == 0)
            return false;
        integral = true;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            integral = false;
            if (digits() == 0)
                return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            integral = false;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (digits() == 0)
                return false;
        }
        out = std::string_view(start, size_t(p_ - start));
        return true;
    }
    bool toFloat(float &out) {
        std::string_view s;
        bool integral = false;
        double d = 0;
        // from_chars parses exactly the span that number found. Out-of-range values fail here just
        // as toFloat fails them in the general decoder.
        if (!number(s, integral) ||
            std::from_chars(s.data(), s.data() + s.size(), d).ec != std::errc() ||
            !std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
            return false;
        // A whole number is an integer to the general decoder, and an integer has no -0.
        if (integral && d == 0)
            d = 0;
        out = static_cast<float>(d);
        return true;
    }
    int floats(std::vector<float> &out) {
        return list(out, [&](float &f) { return toFloat(f); });
    }
    int indices(std::vector<std::int16_t> &out) {
        // Only integral tokens pass. "3.0" or "3e0" fail here, and the general decoder then
        // accepts them through the float branch of toInteger. from_chars also fails on values too
        // large for an int.
        return list(out, [&](std::int16_t &index) {
            std::string_view s;
            bool integral = false;
            int value = 0;
            if (!number(s, integral) || !integral ||
                std::from_chars(s.data(), s.data() + s.size(), value).ec != std::errc() ||
                value < -32768 || value > 32767)
                return false;
            index = static_cast<std::int16_t>(value);
            return true;
        });
    }

    // Any value of a key nobody reads, checked as JSON but kept nowhere.
    bool skip(int depth) {
        // Nesting deeper than 64 levels ends the direct read.
        if (depth > 64)
            return false;
        space();
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '"': {
            std::string_view s;
            return plainString(s);
        }
        case '{':
            ++p_;
            if (take('}'))
                return true;
            do {
                std::string_view key;
                if (!plainString(key) || !take(':') || !skip(depth + 1))
                    return false;
            } while (take(','));
            return take('}');
        case '[':
            ++p_;
            if (take(']'))
                return true;
            do {
                if (!skip(depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        // A character that starts no JSON value ends up in number, which fails on it.
        default: {
            std::string_view s;
            bool integral = false;
            return number(s, integral);
        }
        }
    }
    bool word(std::string_view w) {
        // Matches only the exact letters; what follows is checked by the caller's next token.
        if (size_t(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
            return false;
        p_ += w.size();
        return true;
    }

    bool plane(ARPlane &plane) {
        // The key numbers 1 to 8 follow the order in which encode writes a plane's keys.
        return object(8, [&](std::string_view key) -> int {
            if (key == "name")
                return 1 + string(plane.name);
            if (key == "id")
                return 2 + string(plane.id);
            if (key == "type")
                return 3 + string(plane.type);
            if (key == "transform")
                return 4 + floats(plane.transform);
            if (key == "alignment")
                return 5 + string(plane.alignment);
            if (key == "center")
                return 6 + floats(plane.center);
            if (key == "extent")
                return 7 + floats(plane.extent);
            if (key == "points")
                return 8 + floats(plane.points);
            return skip(0) ? 0 : -1;
        });
    }
    bool anchor(ARSpaceAnchor &anchor) {
        return object(4, [&](std::string_view key) -> int {
            if (key == "name")
                return 1 + string(anchor.name);
            if (key == "id")
                return 2 + string(anchor.id);
            if (key == "type")
                return 3 + string(anchor.type);
            if (key == "transform")
                return 4 + floats(anchor.transform);
            return skip(0) ? 0 : -1;
        });
    }
    bool mesh(ARMesh &mesh) {
        return object(2, [&](std::string_view key) -> int {
            if (key == "points")
                return 1 + floats(mesh.points);
            if (key == "indices")
                return 2 + indices(mesh.indices);
            return skip(0) ? 0 : -1;
        });
    }

    // The meshes are most of a map's text: with helpers they are read in parts where the list
    // splits into them, else one after the other.
    int meshes(std::vector<ARMesh> &out) {
        space();
        // The list's start is kept so that when reading in parts fails, the reader can go back and
        // read one mesh after another.
        const char *const open = p_;
        if (helpers_ && take('[') && meshesInParts(out))
            return 0;
        p_ = open;
        out.clear();
        return list(out, [&](ARMesh &mesh) { return this->mesh(mesh); });
    }

    // After the list's "[": each part but the first begins at a mesh's "{" that follows "},{"
    // near an even share of the rest of the text, and must read as whole meshes up to the next
    // part, the last one up to the list's "]". A split anywhere else (inside some value, or past
    // the list's end) leaves a part that does not read so, and then nothing read in parts counts:
    // where every part reads, the list reads the same meshes one after the other.
    bool meshesInParts(std::vector<ARMesh> &out) {
        // Each part covers at least 1 MiB of the remaining text, and there are at most four parts
        // and at most one more than the helpers. Example: 5 MiB left with 3 helpers gives min(4,
        // 5, 4) = 4 parts. With under 2 MiB left there is one part, and the attempt is given up.
        constexpr std::size_t kMinPart = 1 << 20, kMaxParts = 4, kSearch = kMinPart / 2;
        const std::size_t rest = std::size_t(end_ - p_);
        const std::size_t parts = std::min({kMaxParts, rest / kMinPart, helpers_->helpers() + 1});
        std::vector<const char *> starts{p_};
        for (std::size_t i = 1; i < parts; ++i) {
            // The i-th cut falls at i even shares of the rest. Example: 4 MiB in 4 parts gives
            // cuts at 1, 2 and 3 MiB. A "},{" within the next half MiB marks a boundary, and the
            // part starts at its "{", two characters on. A cut without such a marker adds no part,
            // so its neighbour grows.
            const char *from = p_ + rest / parts * i;
            const std::string_view near(from, std::min(kSearch, std::size_t(end_ - from)));
            if (const std::size_t at = near.find("},{"); at != std::string_view::npos)
                starts.push_back(from + at + 2);
        }
        if (starts.size() < 2)
            return false;
        std::vector<std::vector<ARMesh>> read(starts.size());
        std::vector<char> ok(starts.size(), 0);
        const char *stop = nullptr;
        // Each part has its own DirectReader over its own range and writes only read[i] and ok[i].
        // Only the last part records where it stopped.
        helpers_->run(starts.size(), [&](std::size_t i) {
            const bool last = i + 1 == starts.size();
            const char *partEnd = last ? end_ : starts[i + 1] - 1; // before the comma
            DirectReader part(std::string_view(starts[i], std::size_t(partEnd - starts[i])));
            ok[i] = part.elements(read[i], last);
            if (last)
                stop = part.p_;
        });
        // One failed part discards everything read in parts, and meshes falls back to reading one
        // mesh after another.
        if (std::find(ok.begin(), ok.end(), 0) != ok.end())
            return false;
        for (auto &meshes : read)
            out.insert(out.end(), std::make_move_iterator(meshes.begin()),
                       std::make_move_iterator(meshes.end()));
        // The last part stopped just past the list's "]", so reading of the map continues from
        // there.
        p_ = stop;
        return true;
    }
    // Meshes separated by commas up to the end of the text, or with `closed`, up to a "]".
    bool elements(std::vector<ARMesh> &out, bool closed) {
        do {
            out.emplace_back();
            if (!mesh(out.back()))
                return false;
        } while (take(','));
        // Only the last part must end at the list's "]". Every other part must use up its whole
        // range.
        if (closed)
            return take(']');
        space();
        return p_ == end_;
    }

    const char *p_;
    const char *end_;
    PartHelpers *helpers_;
};

} // namespace

// Groups the flat list into x, y, z triples and drops one or two leftover values. Example: 7
// floats give 2 points.
std::vector<ARSpaceMap::Point> ARSpaceMap::featurePoints() const {
    std::vector<Point> out;
    out.reserve(points.size() / 3);
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        out.push_back({points[i], points[i + 1], points[i + 2]});
    return out;
}

// Returns the first plane whose type is exactly "floor", or null when there is none.
const ARPlane *ARSpaceMap::floorPlane() const {
    for (const auto &p : planes)
        if (p.type == "floor")
            return &p;
    return nullptr;
}

// Both routes give the same map; when DirectReader fails, only the time it took is lost. Parsing
// with exceptions turned off makes malformed text a SpaceMapError rather than a parse exception.
ARSpaceMap decodeSpaceMap(std::string_view bytes, PartHelpers *helpers) {
    if (std::optional<ARSpaceMap> map = DirectReader(bytes, helpers).map())
        return std::move(*map);
    nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded())
        throw SpaceMapError("the space map is no JSON");
    return decodeSpaceMap(value);
}

ARSpaceMap decodeSpaceMap(const nlohmann::json &value) {
    // Keys are read in a fixed order, so the first missing or bad key is the one the error names.
    const Json &o = objectValue(value, "the space map");
    ARSpaceMap m;
    m.center = floats(o, "center");
    m.extent = floats(o, "extent");
    m.anchors = list<ARSpaceAnchor>(o, "anchors", decodeAnchor);
    m.planes = list<ARPlane>(o, "planes", decodePlane);
    m.meshes = list<ARMesh>(o, "meshes", decodeMesh);
    m.points = floats(o, "points");
    m.sessionId = text(o, "sessionId");
    m.contextId = text(o, "contextId");
    return m;
}

ARScnNode decodeScnNode(const nlohmann::json &value) {
    return decodeNode(value, 0);
}

nlohmann::ordered_json encode(const ARPlane &p) {
    return {{"name", p.name},
            {"id", p.id},
            {"type", p.type},
            {"transform", floatList(p.transform)},
            {"alignment", p.alignment},
            {"center", floatList(p.center)},
            {"extent", floatList(p.extent)},
            {"points", floatList(p.points)}};
}

nlohmann::ordered_json encode(const ARSpaceAnchor &a) {
    return {
        {"name", a.name}, {"id", a.id}, {"type", a.type}, {"transform", floatList(a.transform)}};
}

nlohmann::ordered_json encode(const ARMesh &m) {
    // Indices are written as integers, which both decoders read back.
    return {{"points", floatList(m.points)}, {"indices", m.indices}};
}

nlohmann::ordered_json encode(const ARScnNode &n) {
    // Children are encoded recursively, with no limit on depth.
    auto children = nlohmann::ordered_json::array();
    for (const auto &c : n.children)
        children.push_back(encode(c));
    return {{"name", n.name},         {"type", n.type},
            {"position", n.position}, {"rotation", n.rotation},
            {"scaling", n.scaling},   {"opacity", vv::json::fromFloat(n.opacity)},
            {"hidden", n.hidden},     {"vertices", n.vertices},
            {"polygons", n.polygons}, {"materials", n.materials},
            {"children", children}};
}

nlohmann::ordered_json encode(const ARSpaceMap &m) {
    auto anchors = nlohmann::ordered_json::array();
    for (const auto &a : m.anchors)
        anchors.push_back(encode(a));
    auto planes = nlohmann::ordered_json::array();
    for (const auto &p : m.planes)
        planes.push_back(encode(p));
    auto meshes = nlohmann::ordered_json::array();
    for (const auto &mesh : m.meshes)
        meshes.push_back(encode(mesh));
    // The key order matches the order in which decodeSpaceMap reads the keys.
    return {{"center", floatList(m.center)},
            {"extent", floatList(m.extent)},
            {"anchors", anchors},
            {"planes", planes},
            {"meshes", meshes},
            {"points", floatList(m.points)},
            {"sessionId", m.sessionId},
            {"contextId", m.contextId}};
}

} // namespace vv
