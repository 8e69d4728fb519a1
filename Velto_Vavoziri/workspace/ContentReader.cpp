/*
 * Reads action documents, items and tasks from JSON text one event at a time, filling the records
 * directly. A Handler receives JsonEventReader's callbacks and keeps a stack of frames, one for
 * each open object or array, each saying what that container is. The top frame decides what every
 * value event means. Keys that no record reads are listed as dropped, and their values are skipped
 * without building anything. The first failure stops the reading. run() turns it into a
 * ContentError, preferring the handler's message to the reader's, and the read functions return
 * the record only when nothing failed.
 */
#include "workspace/ContentReader.h"

#include "scene/SizeText.h"
#include "workspace/ContentError.h"
#include "workspace/JsonEventReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vv {
namespace {

enum class Root { Action, Item, Task };

// What a value event may be, for the messages of type errors.
enum class Found { Null, Boolean, Number, String, Object, Array };

// Names the JSON type that was found, for "expected …, found …" messages. The last return is only
// reached for a value outside the enum.
const char *foundName(Found f) {
    switch (f) {
    case Found::Null:
        return "null";
    case Found::Boolean:
        return "a boolean";
    case Found::Number:
        return "a number";
    case Found::String:
        return "a string";
    case Found::Object:
        return "an object";
    case Found::Array:
        return "an array";
    }
    return "a value";
}

// The keys of an item, in declaration order.
enum ItemField {
    Type,
    Subtype,
    Id,
    Name,
    Content,
    Setup,
    Vertices,
    Asset,
    Attributes,
    IsLocked,
    Children,
    Unknown
};

// A linear search over the eleven known keys. Any other key gives Unknown, and its value is
// dropped and skipped.
ItemField itemField(const std::string &key) {
    static const std::pair<std::string_view, ItemField> fields[] = {
        {"type", Type},         {"subtype", Subtype},  {"id", Id},
        {"name", Name},         {"content", Content},  {"setup", Setup},
        {"vertices", Vertices}, {"asset", Asset},      {"attributes", Attributes},
        {"isLocked", IsLocked}, {"children", Children}};
    for (const auto &[name, field] : fields)
        if (key == name)
            return field;
    return Unknown;
}

// Indexed by the enum's value, so this list must keep the order of ItemField; for example Id is 2,
// which gives "id". It is only called with Id, Type and Subtype.
const char *itemFieldName(int field) {
    static const char *names[] = {"type",       "subtype",  "id",       "name",
                                  "content",    "setup",    "vertices", "asset",
                                  "attributes", "isLocked", "children"};
    return names[field];
}

// Receives the reader's events and routes each one by the innermost frame. A false return stops
// the reader, with error holding the reason.
class Handler {
public:
    // The Top frame is pushed without counting toward depth_ and is never popped. It only accepts
    // the root object.
    Handler(Root root, std::vector<std::string> *dropped) : root_(root), dropped_(dropped) {
        frames_.emplace_back(Kind::Top);
    }

    // Only the record that matches root_ is filled. The other two stay default.
    ARAction action;
    ItemElement item;
    ARAction::Task task;
    // The first failure's message. Later failures do not overwrite it.
    std::string error;

    // --- JsonEventReader events ---
    bool null() { return value(Found::Null); }
    bool boolean(bool v) {
        boolValue_ = v;
        return value(Found::Boolean);
    }
    bool number(std::string_view text) {
        numberText_ = text;
        return value(Found::Number);
    }
    bool string(std::string &v) {
        // Points into the reader's string, so it can only be moved from within this call.
        stringValue_ = &v;
        return value(Found::String);
    }
    bool startObject() { return value(Found::Object); }
    bool startArray() { return value(Found::Array); }
    bool key(std::string &k) {
        Frame &f = frames_.back();
        // Keys inside a skipped value are not needed for paths or routing.
        if (f.kind != Kind::Skip)
            f.key = std::move(k);
        return true;
    }
    bool endObject() { return end(); }
    bool endArray() { return end(); }

private:
    // Top, Document, Item and Task frames are objects and track keys. Items, Tasks, Vertices and
    // Vertex frames are arrays and track index. A Skip frame stands for a whole unread value.
    enum class Kind { Top, Document, Items, Item, Vertices, Vertex, Tasks, Task, Skip };
    struct Frame {
        explicit Frame(Kind k) : kind(k) {}
        Kind kind;
        std::size_t index = 0; // elements started so far, for arrays
        std::string key;       // the key whose value comes next, for objects
        unsigned seen = 0;     // item fields read, for the required ones
        // How many containers are still open inside a Skip frame's value. A value nested deeper in
        // it raises this count instead of pushing frames.
        std::size_t skipDepth = 0;
    };

    Root root_;
    std::vector<std::string> *dropped_;
    std::vector<Frame> frames_;
    // The number of containers open below Top, skipped ones included, checked against maxDepth.
    std::size_t depth_ = 0;
    bool boolValue_ = false;
    std::string_view numberText_;
    std::string *stringValue_ = nullptr;

    // In an action, the item being read is the last one appended when the Items frame saw its
    // object.
    ItemElement &currentItem() { return root_ == Root::Item ? item : action.items->back(); }
    ARAction::Task &currentTask() { return root_ == Root::Task ? task : action.tasks->back(); }

    // Rebuilds where the reader is from the frames. For Document "items", Items index 3, Item
    // "vertices", Vertices index 1 and Vertex index 2, the result is "items[2].vertices[0][1]",
    // because each index counts elements already started. An object frame with an empty key is
    // left out when it is innermost, so a missing key is reported at the item itself.
    std::string path() const {
        std::string p;
        for (const Frame &f : frames_) {
            switch (f.kind) {
            case Kind::Document:
            case Kind::Item:
            case Kind::Task:
                if (!f.key.empty() || &f != &frames_.back()) {
                    if (!p.empty())
                        p += '.';
                    p += f.key;
                }
                break;
            case Kind::Items:
            case Kind::Tasks:
            case Kind::Vertices:
            case Kind::Vertex:
                p += '[' + std::to_string(f.index == 0 ? 0 : f.index - 1) + ']';
                break;
            default:
                break;
            }
        }
        return p;
    }

    bool fail(const std::string &message) {
        if (error.empty())
            error = message;
        return false;
    }

    bool typeError(const char *expected, Found found) {
        std::string where = path();
        return fail((where.empty() ? std::string() : where + ": ") + "expected " + expected +
                    ", found " + foundName(found));
    }

    // The depth is checked before the frame is added, so the limit covers every container that
    // opens.
    bool push(Kind kind) {
        if (++depth_ > ContentReader::maxDepth)
            return fail("the JSON text is nested more than " +
                        std::to_string(ContentReader::maxDepth) + " levels deep");
        frames_.emplace_back(kind);
        return true;
    }

    // The list holds at most maxDroppedKeys names, each only once. A key inside an action's item
    // is listed as "items[]." plus the key, so "color" becomes "items[].color".
    void drop(const std::string &key, bool inItem) {
        if (!dropped_ || dropped_->size() >= ContentReader::maxDroppedKeys)
            return;
        std::string name = inItem && root_ == Root::Action ? "items[]." + key : key;
        if (std::find(dropped_->begin(), dropped_->end(), name) == dropped_->end())
            dropped_->push_back(std::move(name));
    }

    // Skips the value of a key nobody reads, whatever it holds.
    bool skip(Found found) {
        if (found == Found::Object || found == Found::Array) {
            if (!push(Kind::Skip))
                return false;
            frames_.back().skipDepth = 1;
        }
        return true;
    }

    bool value(Found found) {
        Frame &f = frames_.back();
        bool opens = found == Found::Object || found == Found::Array;
        // The array's index is raised before the value is handled, so a failure in it names this
        // element.
        if (f.kind == Kind::Items || f.kind == Kind::Tasks || f.kind == Kind::Vertices ||
            f.kind == Kind::Vertex)
            ++f.index;
        switch (f.kind) {
        case Kind::Top:
            if (found != Found::Object)
                return typeError("an object", found);
            switch (root_) {
            case Root::Action:
                return push(Kind::Document);
            case Root::Item:
                return push(Kind::Item);
            case Root::Task:
                return push(Kind::Task);
            }
            // Not reached, because the switch above returns for every Root.
            return false;
        case Kind::Document:
            return documentValue(f, found);
        case Kind::Items:
            if (found != Found::Object)
                return typeError("an object", found);
            action.items->emplace_back();
            return push(Kind::Item);
        case Kind::Item:
            return itemValue(f, found);
        case Kind::Vertices:
            if (found != Found::Array)
                return typeError("an array", found);
            currentItem().vertices.emplace_back();
            return push(Kind::Vertex);
        case Kind::Vertex:
            if (found != Found::Number)
                return typeError("a number", found);
            {
                // Parsed from the token's own text, so the 32-bit value is rounded once, not
                // through a double.
                auto parsed = floatFromString(numberText_);
                if (!parsed || !std::isfinite(*parsed))
                    return fail(path() + ": the number does not fit a 32-bit float");
                currentItem().vertices.back().push_back(*parsed);
                return true;
            }
        case Kind::Tasks:
            if (found != Found::Object)
                return typeError("an object", found);
            action.tasks->emplace_back();
            return push(Kind::Task);
        case Kind::Task:
            // Every value in a task must be a string. A repeated key keeps the last value.
            if (found != Found::String)
                return typeError("a string", found);
            currentTask()[f.key] = std::move(*stringValue_);
            return true;
        case Kind::Skip:
            if (opens) {
                // The Skip frame counts nested containers itself but still adds them to depth_, so
                // deep unread values hit the same limit.
                if (++depth_ > ContentReader::maxDepth)
                    return fail("the JSON text is nested more than " +
                                std::to_string(ContentReader::maxDepth) + " levels deep");
                ++f.skipDepth;
            }
            return true;
        }
        return false;
    }

    bool documentValue(Frame &f, Found found) {
        // Only "items" and "tasks" are read. Every other top-level key of an action, "$schema"
        // included, goes to the dropped list.
        bool isItems = f.key == "items";
        if (!isItems && f.key != "tasks") {
            drop(f.key, false);
            return skip(found);
        }
        // A null list reads as empty rather than absent.
        if (found == Found::Null) {
            if (isItems)
                action.items.emplace();
            else
                action.tasks.emplace();
            return true;
        }
        if (found != Found::Array)
            return typeError("an array", found);
        if (isItems)
            action.items.emplace(); // a repeated key replaces the list read before
        else
            action.tasks.emplace();
        return push(isItems ? Kind::Items : Kind::Tasks);
    }

    bool itemValue(Frame &f, Found found) {
        ItemField field = itemField(f.key);
        if (field == Unknown) {
            drop(f.key, true);
            return skip(found);
        }
        ItemElement &it = currentItem();
        bool required = field == Type || field == Subtype || field == Id;
        // Null resets an optional field to its default. A null required field falls through to
        // "expected a string, found null".
        if (found == Found::Null && !required) {
            switch (field) {
            case Name:
                it.name.clear();
                break;
            case Content:
                it.content.clear();
                break;
            case Setup:
                it.setup.reset();
                break;
            case Vertices:
                it.vertices.clear();
                break;
            case Asset:
                it.asset.clear();
                break;
            case Attributes:
                it.attributes.clear();
                break;
            case IsLocked:
                it.isLocked = false;
                break;
            case Children:
                it.children.reset();
                break;
            default:
                break;
            }
            return true;
        }
        if (field == IsLocked) {
            if (found != Found::Boolean)
                return typeError("a boolean", found);
            it.isLocked = boolValue_;
            return true;
        }
        if (field == Vertices) {
            if (found != Found::Array)
                return typeError("an array", found);
            // Cleared so that a repeated "vertices" key replaces the earlier list instead of
            // extending it.
            it.vertices.clear();
            return push(Kind::Vertices);
        }
        if (found != Found::String)
            return typeError("a string", found);
        std::string &text = *stringValue_;
        switch (field) {
        case Type:
            it.type = std::move(text);
            break;
        case Subtype:
            it.subtype = std::move(text);
            break;
        case Id:
            it.id = std::move(text);
            break;
        case Name:
            it.name = std::move(text);
            break;
        case Content:
            it.content = std::move(text);
            break;
        case Setup:
            it.setup = std::move(text);
            break;
        case Asset:
            it.asset = std::move(text);
            break;
        case Attributes:
            it.attributes = std::move(text);
            break;
        case Children:
            it.children = std::move(text);
            break;
        default:
            break;
        }
        // Each string field sets bit 1 << field; Id is 2, for example, so it sets bit 4. Only Id,
        // Type and Subtype are checked in end(), and null or non-string values never set a bit.
        f.seen |= 1u << field;
        return true;
    }

    bool end() {
        Frame &f = frames_.back();
        // A container nested in a skipped value closed. The Skip frame stays until its own value
        // ends, when the count reaches zero and the frame is popped below.
        if (f.kind == Kind::Skip && --f.skipDepth > 0) {
            --depth_;
            return true;
        }
        // An action without "items" or "tasks" still gets both lists, empty, so readers of the
        // record can dereference them.
        if (f.kind == Kind::Document) {
            if (!action.items)
                action.items.emplace();
            if (!action.tasks)
                action.tasks.emplace();
        }
        if (f.kind == Kind::Item) {
            // Reported in reading order: "id", "type", "subtype".
            for (int field : {Id, Type, Subtype}) {
                if (!(f.seen & (1u << field))) {
                    // Clearing the key keeps the item's last key out of the path.
                    f.key.clear();
                    std::string where = path();
                    return fail((where.empty() ? std::string() : where + ": ") + "the key \"" +
                                itemFieldName(field) + "\" is missing");
                }
            }
        }
        frames_.pop_back();
        --depth_;
        return true;
    }
};

void run(Handler &handler, std::string_view text) {
    // maxSize >> 20 gives the limit in MiB: 512 for 512 << 20.
    if (text.size() > ContentReader::maxSize)
        throw ContentError("the text is larger than " +
                           std::to_string(ContentReader::maxSize >> 20) + " MiB");
    JsonEventReader reader(text);
    if (!reader.read(handler))
        throw ContentError(!handler.error.empty()    ? handler.error
                           : !reader.error().empty() ? reader.error()
                                                     : "the JSON text could not be read");
}

} // namespace

ARAction ContentReader::readAction(std::string_view text, std::vector<std::string> *droppedKeys) {
    // Collected locally and handed over only after run() returns, so a failed reading, which
    // throws, leaves the caller's list as it was.
    std::vector<std::string> dropped;
    Handler handler(Root::Action, &dropped);
    run(handler, text);
    if (droppedKeys)
        *droppedKeys = std::move(dropped);
    return std::move(handler.action);
}

ItemElement ContentReader::readItem(std::string_view text, std::vector<std::string> *droppedKeys) {
    std::vector<std::string> dropped;
    Handler handler(Root::Item, &dropped);
    run(handler, text);
    if (droppedKeys)
        *droppedKeys = std::move(dropped);
    return std::move(handler.item);
}

ARAction::Task ContentReader::readTask(std::string_view text) {
    // Given no dropped list, because a task frame stores every key it reads.
    Handler handler(Root::Task, nullptr);
    run(handler, text);
    return std::move(handler.task);
}

} // namespace vv
