/*
 * Decodes the arproject document from JsonEventReader's stream of events, keeping a stack of
 * frames with one frame per open object or array. Each member the decoder knows is recorded with
 * its state, and a node object becomes a ProjectNode when it closes. A list gathers one NodeResult
 * per element, and problems inside node lists are stored as results rather than thrown. That lets
 * finish() print the lines for nodes left out earlier and then throw the first error in document
 * order. Unknown keys and their values are walked through in skip frames.
 */
#include "workspace/ProjectDocumentReader.h"

#include "platform/log/Say.h"
#include "workspace/JsonEventReader.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vv {
namespace {

// The members either decoder looks at; the others are skipped.
enum class Key {
    none, // an unknown key, or no key yet
    name,
    type,
    comment,
    relPath,
    record,
    desc,
    remoteServer,
    sourceControl,
    idPrefix,
    children,
    nodes,
};
// Only the keys from name to idPrefix get a slot in Frame::members, ten in all. children and nodes
// go to Frame::list instead, so they must stay after idPrefix in the enum.
constexpr std::size_t memberCount = std::size_t(Key::idPrefix) + 1;

struct KeyName {
    std::string_view text;
    Key key;
};
// Keys for node objects; the project object uses the table below. A "desc" inside a node is
// therefore an unknown key.
constexpr KeyName nodeKeys[] = {{"name", Key::name},       {"type", Key::type},
                                {"comment", Key::comment}, {"relPath", Key::relPath},
                                {"record", Key::record},   {"children", Key::children}};
constexpr KeyName projectKeys[] = {{"name", Key::name},
                                   {"desc", Key::desc},
                                   {"remoteServer", Key::remoteServer},
                                   {"sourceControl", Key::sourceControl},
                                   {"idPrefix", Key::idPrefix},
                                   {"nodes", Key::nodes}};

// A member as read: absent, a string, null, or another value.
struct Member {
    // other covers numbers, booleans and containers. It makes a required member fail as "not a
    // string".
    enum class State { missing, string, null, other } state = State::missing;
    std::string text;
};

// What one value of a node list gave: a node, or none (left out, with the lines that say so),
// or the error that ends the reading.
struct NodeResult {
    NodePtr node;
    std::vector<QString> lines;
    std::optional<std::string> error;
};

// An open container. Objects of the project and of nodes gather their members; lists gather the
// results of their nodes; everything else is walked through.
struct Frame {
    enum class Kind { project, node, list, skip };
    // depth counts node nesting. The root "nodes" list is at depth 0, a node's "children" list is
    // at that node's depth plus one, and the nodes inside a list take the list's depth.
    explicit Frame(Kind kind, int depth = 0) : kind(kind), depth(depth) {}
    Kind kind;
    int depth; // of a node, or of the nodes in a list
    Key pending = Key::none;
    std::array<Member, memberCount> members{};
    Member list; // "children" or "nodes": state string stands for a list here
    std::vector<NodeResult> results;
    Member &member(Key key) { return members[std::size_t(key)]; }
};

std::string missing(const char *key) {
    return std::string("key \"") + key + "\" is missing";
}
std::string notString(const char *key) {
    return std::string("key \"") + key + "\" is not a string";
}
// Why a value of a node list at `depth` that is not a node object, or too deep, is refused.
std::string nodeError(int depth) {
    return depth > ProjectNode::maxDocumentDepth ? "the project tree is nested too deeply"
                                                 : "a node is not a JSON object";
}

class Reader {
public:
    ProjectDocumentFields finish();

    bool null() { return scalar(Member::State::null, nullptr); }
    bool boolean(bool) { return scalar(Member::State::other, nullptr); }
    bool number(std::string_view) { return scalar(Member::State::other, nullptr); }
    bool string(std::string &text) { return scalar(Member::State::string, &text); }
    bool key(std::string &text);
    bool startObject() { return begin(true); }
    bool startArray() { return begin(false); }
    bool endObject() { return end(); }
    bool endArray() { return end(); }

private:
    bool scalar(Member::State state, std::string *text);
    bool begin(bool object);
    bool end();
    NodeResult finishNode(Frame &frame);
    QString type(const std::string &text);

    std::vector<Frame> open_;
    std::optional<Frame> project_;
    bool rootIsObject_ = false;
    // The few kinds of node share their text.
    std::vector<std::pair<std::string, QString>> types_;
};

bool Reader::key(std::string &text) {
    Frame &top = open_.back();
    // pending is cleared before the lookup, so the value of an unknown key that follows a known
    // one does not land on the earlier key. With a duplicate key, the later value overwrites the
    // earlier one.
    top.pending = Key::none;
    if (top.kind == Frame::Kind::skip)
        return true;
    for (const KeyName &k :
         top.kind == Frame::Kind::node ? std::span(nodeKeys) : std::span(projectKeys))
        if (k.text == text)
            top.pending = k.key;
    return true;
}

bool Reader::scalar(Member::State state, std::string *text) {
    // A document whose root is a scalar opens no frame; finish() later rejects it.
    if (open_.empty())
        return true; // a document that is no object
    Frame &top = open_.back();
    // Inside a list, every scalar is an element that is not a node object. Its error is queued,
    // not thrown.
    if (top.kind == Frame::Kind::list) {
        NodeResult result;
        result.error = nodeError(top.depth);
        top.results.push_back(std::move(result));
        return true;
    }
    // The pending key is used up by this one value.
    const Key key = std::exchange(top.pending, Key::none);
    if (top.kind == Frame::Kind::skip || key == Key::none)
        return true;
    if (key == Key::children || key == Key::nodes) {
        // A later "children" or "nodes" member replaces the results of an earlier one.
        top.results.clear();
        // null: no children (though "nodes" must be a list); any other value is no list.
        top.list.state = state == Member::State::null ? state : Member::State::other;
        return true;
    }
    Member &member = top.member(key);
    member.state = state;
    if (text)
        member.text.swap(*text);
    return true;
}

bool Reader::begin(bool object) {
    if (open_.empty()) {
        // The root decides: an object becomes the project frame, and anything else becomes a skip
        // frame that finish() rejects.
        rootIsObject_ = object;
        open_.emplace_back(object ? Frame::Kind::project : Frame::Kind::skip);
        return true;
    }
    Frame &top = open_.back();
    Frame next(Frame::Kind::skip);
    if (top.kind == Frame::Kind::list) {
        // An element that is an array, or any element deeper than maxDocumentDepth, gets an error
        // result. It is still pushed as a skip frame, so its contents are walked and the matching
        // end() pops it.
        if (top.depth > ProjectNode::maxDocumentDepth || !object) {
            NodeResult result;
            result.error = nodeError(top.depth);
            top.results.push_back(std::move(result));
        } else {
            next = Frame(Frame::Kind::node, top.depth);
        }
    } else if (top.kind != Frame::Kind::skip) {
        const Key key = std::exchange(top.pending, Key::none);
        if (key == Key::children || key == Key::nodes) {
            top.results.clear();
            // An array here opens a list frame. An object is recorded as "no list" (other) and
            // walked as a skip frame.
            top.list.state = object ? Member::State::other : Member::State::string;
            if (!object)
                next = Frame(Frame::Kind::list, top.kind == Frame::Kind::node ? top.depth + 1 : 0);
        } else if (key != Key::none) {
            // A container where a string belongs marks the member other, so it is later reported
            // as not a string.
            top.member(key).state = Member::State::other;
        }
    }
    // Exactly one frame is pushed per begin(), which keeps the stack in step with end().
    open_.push_back(std::move(next));
    return true;
}

bool Reader::end() {
    Frame done = std::move(open_.back());
    open_.pop_back();
    if (open_.empty()) {
        // Closing the root keeps only a project frame; a skipped root leaves project_ empty.
        if (done.kind == Frame::Kind::project)
            project_ = std::move(done);
        return true;
    }
    Frame &parent = open_.back();
    // A closed node adds its result to the enclosing list, and a closed list hands its results to
    // the node or project that owns it. Skip frames are dropped.
    if (done.kind == Frame::Kind::node)
        parent.results.push_back(finishNode(done));
    else if (done.kind == Frame::Kind::list)
        parent.results = std::move(done.results);
    return true;
}

QString Reader::type(const std::string &text) {
    // Equal type strings get copies of one QString, which share their data.
    for (const auto &[known, shared] : types_)
        if (known == text)
            return shared;
    types_.emplace_back(text, QString::fromStdString(text));
    return types_.back().second;
}

// A node's members are judged in this order: name, type, comment, relPath, the folder, children,
// record.
NodeResult Reader::finishNode(Frame &frame) {
    NodeResult result;
    static constexpr std::pair<Key, const char *> required[] = {{Key::name, "name"},
                                                                {Key::type, "type"},
                                                                {Key::comment, "comment"},
                                                                {Key::relPath, "relPath"}};
    for (const auto &[key, text] : required) {
        const Member &member = frame.member(key);
        // The first required member that is missing or not a string ends the node with that error.
        if (member.state == Member::State::missing)
            result.error = missing(text);
        else if (member.state != Member::State::string)
            result.error = notString(text);
        if (result.error)
            return result;
    }
    const QString name = QString::fromStdString(frame.member(Key::name).text);
    const QString relPath = QString::fromStdString(frame.member(Key::relPath).text);
    // A relPath that would leave the folder drops the node and its whole subtree with a line, not
    // an error, so reading goes on.
    if (!isContainedRelPath(relPath)) {
        result.lines.push_back(ProjectNode::leftOutLine(name, relPath));
        return result;
    }
    NodePtr node = ProjectNode::create(name, NodeType::unknown);
    node->setType(type(frame.member(Key::type).text));
    node->setComment(QString::fromStdString(frame.member(Key::comment).text));
    node->setRelPath(relPath);
    // Null or missing children leave the node's children as they are; only a value that is not a
    // list is an error.
    if (frame.list.state == Member::State::other) {
        result.error = "key \"children\" is not a list";
        return result;
    }
    if (frame.list.state == Member::State::string) {
        NodeList children;
        children.reserve(frame.results.size());
        // The children's lines are carried up in order. The first child error ends this node and,
        // through its parents, the whole document.
        for (NodeResult &child : frame.results) {
            for (QString &line : child.lines)
                result.lines.push_back(std::move(line));
            if (child.error) {
                result.error = std::move(child.error);
                return result;
            }
            if (child.node)
                children.push_back(std::move(child.node));
        }
        node->setChildren(std::move(children));
    }
    const Member &record = frame.member(Key::record);
    // A record is kept only on kinds that hold one. A record that is not a string is left out with
    // a line instead of failing the read.
    if (record.state != Member::State::missing && node->holdsRecord()) {
        if (record.state == Member::State::string)
            node->setJson(QString::fromStdString(record.text));
        else
            result.lines.push_back(ProjectNode::recordLeftOutLine(name));
    }
    result.node = std::move(node);
    return result;
}

ProjectDocumentFields Reader::finish() {
    if (!rootIsObject_ || !project_)
        throw ProjectDocumentError("the project document is not a JSON object");
    Frame &frame = *project_;
    ProjectDocumentFields fields;
    const auto required = [&](Key key, const char *text) {
        const Member &member = frame.member(key);
        if (member.state == Member::State::missing)
            throw ProjectDocumentError(missing(text));
        if (member.state != Member::State::string)
            throw ProjectDocumentError(notString(text));
        return QString::fromStdString(member.text);
    };
    fields.name = required(Key::name, "name");
    fields.desc = required(Key::desc, "desc");
    fields.remoteServer = required(Key::remoteServer, "remoteServer");
    // sourceControl alone is optional: missing or null leaves it empty, and any other value that
    // is not a string is refused.
    const Member &sourceControl = frame.member(Key::sourceControl);
    if (sourceControl.state == Member::State::other)
        throw ProjectDocumentError(notString("sourceControl"));
    if (sourceControl.state == Member::State::string)
        fields.sourceControl = QString::fromStdString(sourceControl.text);
    fields.idPrefix = required(Key::idPrefix, "idPrefix");
    // A node's children may be null, but here "nodes" must be a list; null is refused.
    if (frame.list.state == Member::State::missing)
        throw ProjectDocumentError(missing("nodes"));
    if (frame.list.state != Member::State::string)
        throw ProjectDocumentError("key \"nodes\" is not a list");
    fields.nodes.reserve(frame.results.size());
    for (NodeResult &result : frame.results) {
        // Each result's lines are printed before its error is thrown, so nodes left out ahead of a
        // failing one are still reported.
        for (const QString &line : result.lines)
            say(line);
        if (result.error)
            throw ProjectDocumentError(*result.error);
        if (result.node)
            fields.nodes.push_back(std::move(result.node));
    }
    return fields;
}

} // namespace

ProjectDocumentFields readProjectDocument(std::string_view text) {
    Reader reader;
    JsonEventReader json(text);
    // Every handler returns true, so reading stops only on malformed JSON, and the reader's
    // message becomes the thrown error.
    if (!json.read(reader))
        throw ProjectDocumentError(json.error());
    return reader.finish();
}

} // namespace vv
