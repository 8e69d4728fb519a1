/*
 * The behaviour of ItemElement beyond its fields. decode delegates to ContentReader. toJson writes
 * the keys in a fixed order and leaves out empty optional ones. description gives a debugging
 * text. width, depth and height come from the vertices when there are enough of them, and
 * otherwise from the size attribute. hash follows operator==, with 0 and -0 hashed alike. itemTree
 * flattens an item's descendants, resolved by id through `children`, into a parent-indexed list
 * without recursion.
 */
#include "workspace/ItemElement.h"

#include "platform/json/Json.h"
#include "platform/log/Say.h"
#include "scene/Attributes.h"
#include "scene/SizeText.h"
#include "workspace/ContentReader.h"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace vv {
namespace {

// Coordinate `axis` of vertex `index`; a vertex written with fewer numbers reads as 0 there.
float coordinate(const std::vector<std::vector<float>> &vertices, std::size_t index,
                 std::size_t axis) {
    // The caller must keep `index` in range, since only the axis is checked.
    const auto &v = vertices[index];
    return axis < v.size() ? v[axis] : 0.0f;
}

// The Euclidean distance between two vertices. For example, (0,0,0) and (3,4) are 5 apart, with
// the missing z read as 0.
float distance(const std::vector<std::vector<float>> &vertices, std::size_t a, std::size_t b) {
    float dx = coordinate(vertices, b, 0) - coordinate(vertices, a, 0);
    float dy = coordinate(vertices, b, 1) - coordinate(vertices, a, 1);
    float dz = coordinate(vertices, b, 2) - coordinate(vertices, a, 2);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Returns 0 when the size key is missing or has no part n.
float sizePart(const std::string &attributes, std::size_t n) {
    auto map = parseAttributes(attributes);
    auto it = map.find(std::string(SizeText::key));
    if (it == map.end())
        return 0.0f;
    return SizeText(it->second).part(n).value_or(0.0f);
}

// Mixes `value` into `seed`. The order of calls matters, so the same fields in another order give
// a different hash.
void combine(std::size_t &seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void quoted(std::string &out, const std::string &text) {
    out.push_back('"');
    out += text;
    out.push_back('"');
}

void optionalQuoted(std::string &out, const std::optional<std::string> &text) {
    if (text)
        quoted(out, *text);
    else
        out += "nil";
}

// to_chars writes the shortest text that reads back to the same float. ".0" is appended when that
// text has no point or exponent, so 2 becomes "2.0". Infinity and NaN get no suffix.
void number(std::string &out, float value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    out += text;
    if (std::isfinite(value) && text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

bool isBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

ItemElement ItemElement::decode(std::string_view text, std::vector<std::string> *droppedKeys) {
    return ContentReader::readItem(text, droppedKeys);
}

// A copy is made so that the rvalue overload can move its fields out without touching this object.
nlohmann::ordered_json ItemElement::toJson() const & {
    ItemElement copy = *this;
    return std::move(copy).toJson();
}

// Consumes the object: its strings are moved-from afterwards.
nlohmann::ordered_json ItemElement::toJson() && {
    using Json = nlohmann::ordered_json;
    Json j = Json::object();
    auto &object = j.get_ref<Json::object_t &>();
    object.reserve(11);
    // The keys are distinct, so members are appended without the map's lookup.
    auto put = [&object](const char *key, Json value) {
        object.emplace_back(key, std::move(value));
    };
    put("type", std::move(type));
    put("subtype", std::move(subtype));
    put("id", std::move(id));
    // name, content, setup, vertices, asset, attributes and children are left out when empty.
    // type, subtype, id and isLocked are always written.
    if (!name.empty())
        put("name", std::move(name));
    if (!content.empty())
        put("content", std::move(content));
    if (setup && !setup->empty())
        put("setup", std::move(*setup));
    if (!vertices.empty()) {
        Json list = Json::array();
        auto &points = list.get_ref<Json::array_t &>();
        points.reserve(vertices.size());
        for (const auto &vertex : vertices) {
            Json point = Json::array();
            auto &numbers = point.get_ref<Json::array_t &>();
            numbers.reserve(vertex.size());
            // -0 is written as 0: JSON readers give the text "-0" back as the integer 0, and a
            // second formatting must not change the file.
            for (float v : vertex)
                numbers.emplace_back(v == 0.0f ? 0.0 : json::fromFloat(v));
            points.push_back(std::move(point));
        }
        put("vertices", std::move(list));
    }
    if (!asset.empty())
        put("asset", std::move(asset));
    if (!attributes.empty())
        put("attributes", std::move(attributes));
    put("isLocked", isLocked);
    if (children && !children->empty())
        put("children", std::move(*children));
    return j;
}

// Every field is written, with "nil" for an absent setup or children. Texts are put between quotes
// as they are.
std::string ItemElement::description() const {
    std::string out = "ItemElement(type: ";
    quoted(out, type);
    out += ", subtype: ";
    quoted(out, subtype);
    out += ", id: ";
    quoted(out, id);
    out += ", name: ";
    quoted(out, name);
    out += ", content: ";
    quoted(out, content);
    out += ", setup: ";
    optionalQuoted(out, setup);
    out += ", vertices: [";
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        out += i ? ", [" : "[";
        for (std::size_t k = 0; k < vertices[i].size(); ++k) {
            if (k)
                out += ", ";
            number(out, vertices[i][k]);
        }
        out += "]";
    }
    out += "], asset: ";
    quoted(out, asset);
    out += ", attributes: ";
    quoted(out, attributes);
    out += ", isLocked: ";
    out += isLocked ? "true" : "false";
    out += ", children: ";
    optionalQuoted(out, children);
    out += ")";
    return out;
}

// With two or more vertices, width is the distance from vertex 0 to vertex 1. Otherwise it is size
// part 0.
float ItemElement::width() const {
    if (vertices.size() >= 2)
        return distance(vertices, 0, 1);
    return sizePart(attributes, 0);
}

// Depth needs three vertices, so with exactly two the width comes from the vertices while the
// depth comes from the size attribute.
float ItemElement::depth() const {
    if (vertices.size() >= 3)
        return distance(vertices, 1, 2);
    return sizePart(attributes, 1);
}

float ItemElement::height() const {
    // The y difference between the last and the first vertex, which can be negative.
    if (vertices.size() >= 2)
        return coordinate(vertices, vertices.size() - 1, 1) - coordinate(vertices, 0, 1);
    return sizePart(attributes, 2);
}

// Splits on commas, trims spaces and tabs, and drops empty parts. " a, ,b ," gives ["a", "b"].
// Duplicates are kept.
std::vector<std::string> ItemElement::childIds() const {
    std::vector<std::string> ids;
    if (!children)
        return ids;
    std::string_view rest = *children;
    for (;;) {
        std::size_t comma = rest.find(',');
        std::string_view part = rest.substr(0, comma);
        while (!part.empty() && isBlankOrTab(part.front()))
            part.remove_prefix(1);
        while (!part.empty() && isBlankOrTab(part.back()))
            part.remove_suffix(1);
        if (!part.empty())
            ids.emplace_back(part);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return ids;
}

// An absent optional mixes in 0 and a present one its hash plus 1. Each vertex's length is mixed
// in too, so [[1,2],[3]] and [[1],[2,3]] do not feed the same sequence.
std::size_t ItemElement::hash() const {
    std::hash<std::string> text;
    std::size_t seed = 0;
    for (const std::string *s : {&type, &subtype, &id, &name, &content, &asset, &attributes})
        combine(seed, text(*s));
    combine(seed, setup ? text(*setup) + 1 : 0);
    combine(seed, children ? text(*children) + 1 : 0);
    combine(seed, isLocked);
    combine(seed, vertices.size());
    for (const auto &vertex : vertices) {
        combine(seed, vertex.size());
        for (float v : vertex)
            combine(seed, std::hash<float>()(v == 0.0f ? 0.0f : v)); // 0 and -0 are equal
    }
    return seed;
}

bool operator==(const ItemElement &a, const ItemElement &b) {
    return a.type == b.type && a.subtype == b.subtype && a.id == b.id && a.name == b.name &&
           a.content == b.content && a.setup == b.setup && a.vertices == b.vertices &&
           a.asset == b.asset && a.attributes == b.attributes && a.isLocked == b.isLocked &&
           a.children == b.children;
}

// Entries come in depth-first order, with parent -1 for `top`. byId keys point into `items`, and
// the entries point to its elements, so `items` must stay unchanged while the result is used.
// `limit` counts `top` as well: a limit of 1 returns `top` alone.
std::vector<ItemTreeEntry> itemTree(const ItemElement &top, const std::vector<ItemElement> &items,
                                    std::size_t limit) {
    std::vector<ItemTreeEntry> tree{{&top, -1}};
    if (!top.children || top.children->empty())
        return tree;

    std::unordered_map<std::string_view, const ItemElement *> byId;
    for (const auto &item : items)
        byId.emplace(item.id, &item); // keeps the first item of each id

    // Explicit stack instead of recursion: a deep chain of children must not exhaust the call
    // stack. Each frame is an entry whose child ids are still being placed.
    struct Frame {
        std::size_t entry;
        std::vector<std::string> ids;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    // onPath holds the ids on the path from top down to the frame being placed. A child already on
    // it would close a cycle.
    std::unordered_set<std::string_view> onPath{top.id};
    stack.push_back({0, top.childIds()});
    bool cycleReported = false;

    while (!stack.empty()) {
        // `frame` and `id` refer into the stack. Neither is used after the push at the end of the
        // loop body, because push_back may move the frames.
        Frame &frame = stack.back();
        if (frame.next == frame.ids.size()) {
            // The top frame's id stays on the path, which no longer matters once the stack is
            // empty.
            if (stack.size() > 1)
                onPath.erase(tree[frame.entry].item->id);
            stack.pop_back();
            continue;
        }
        const std::string &id = frame.ids[frame.next++];
        auto found = byId.find(id);
        // Ids that name no item are skipped silently.
        if (found == byId.end())
            continue;
        const ItemElement *child = found->second;
        if (onPath.count(child->id)) {
            // Only the first cycle is logged; later ones are still left out.
            if (!cycleReported)
                say("item " + tree[frame.entry].item->id + " lists " + id +
                    " among its children, which already holds it: left out");
            cycleReported = true;
            continue;
        }
        if (tree.size() >= limit) {
            say("item " + top.id + " has more than " + std::to_string(limit) +
                " items beneath it: the rest is left out");
            break;
        }
        std::size_t parent = frame.entry;
        tree.push_back({child, static_cast<std::ptrdiff_t>(parent)});
        // Only items with children enter the path. An id listed twice under the same parent, as in
        // "B,B", is not a cycle and gives two entries.
        if (child->children && !child->children->empty()) {
            onPath.insert(child->id);
            stack.push_back({tree.size() - 1, child->childIds()});
        }
    }
    return tree;
}

} // namespace vv
