// Tasks whose text reaches beyond one row: requests and fetches (which may nest the requested
// action), detectors with their follow-up tables, operation lists, and the command requests
// inside operation lists (which nest the file they name).

#include "library/Documentor.h"

#include "library/NotationText.h"
#include "platform/log/Say.h"

namespace vv {
namespace {

using notation::find;

// The separator row of a three-column Markdown table; each row heading written here is followed by
// it, so the heading renders as an event, condition and action table.
constexpr const char *delimiterRow = "|---|---|---|\n";
// Lead-in of an effect line that runs a response; request effects without a map, and each command
// of describeCommand, start with it.
constexpr const char *runOnResponse = "&darr; _do:run_ &larr; _on:response_ ••• ";

} // namespace

std::string Documentor::describeRequest(const Task &task, int level, const std::string &head,
                                        const std::string &quotedId) {
    const std::string prefix = levelPrefix(level);
    // at() throws std::out_of_range when there is no "do" key; describeTasks checks for one before
    // calling here.
    const std::string &verb = task.at("do");
    const std::string *uploadValue = find(task, "upload");
    const std::string upload = uploadValue ? " " + *uploadValue : std::string();
    const std::string *parametersValue = find(task, "parameters");
    const std::string parameters = parametersValue ? *parametersValue : std::string();

    const std::string *url = find(task, "url");
    std::string effect;
    // With a url, the effect is the lead-in, the url and the parameters: url a.json with neither
    // map nor parameters gives the run lead-in, a.json and a trailing space, and a map names
    // itself in place of the run lead-in. Without a url, the effect is the quoted id, which may be
    // empty.
    if (url) {
        if (const std::string *map = find(task, "map"))
            effect = *map + "  &larr; _on:response_ ••• " + *url + " " + parameters;
        else
            effect = runOnResponse + *url + " " + parameters;
    } else {
        effect = quotedId;
    }

    std::string text = head + " | do:" + verb + upload + " |\n";
    // Only "request" nests the named node; "fetch", or a url that resolves to no node (which is
    // logged), takes the plain form below.
    if (verb == "request" && url) {
        if (NodePtr node = resolve(*url)) {
            text += prefix + delimiterRow;
            // At requestLevelLimit the node is not appended, so nesting stops and three ⏺ lines
            // stand in for it.
            if (level < requestLevelLimit) {
                const std::string next = levelPrefix(level + 1);
                text += next + effect + "\n" + next + "\n";
                appendNode(text, node, level + 1);
            } else {
                text += " ⏺\n" + prefix + " ⏺\n" + prefix + " ⏺\n";
                if (!effect.empty())
                    text += levelPrefix(level + 1) + effect + "\n";
            }
            text += prefix + "\n";
            return text;
        }
        say("oops: no projectnode for " + *url);
    }
    text += prefix + delimiterRow;
    if (!effect.empty())
        text += levelPrefix(level + 1) + effect + "\n";
    text += prefix + "\n";
    return text;
}

std::string Documentor::describeDetector(const Task &task, int level, const std::string &head) {
    std::optional<std::string> detectorId;
    if (const std::string *id = find(task, "id"); id && !id->empty())
        detectorId = *id;
    std::string kind, effect;

    // A later key of the task overrides what an earlier one installed.
    const auto install = [&](const std::string &what, const std::string &value,
                             const std::string &label) {
        // Example: text "Hi" sets the id detected.text.Hi and the kind :text, so the action cell
        // reads do:detect:text; any id the task gave is replaced.
        detectorId = "detected." + what + "." + value;
        effect = "Install " + what + " detector " + label + "&larr; \"" + value + "\" 👁";
        kind = ":" + what;
    };
    // Keys are taken in the order text, plane, code, body, img, object, feature, so the last one
    // present sets the effect and kind; img and object leave the id as it was and add an asset
    // reference.
    if (const std::string *text = find(task, "text")) {
        const std::string *attributed = find(task, "attributed");
        install("text", *text, (attributed ? *attributed : std::string()) + " ");
    }
    for (const char *what : {"plane", "code", "body"})
        if (const std::string *value = find(task, what))
            install(what, *value, {});
    if (const std::string *image = find(task, "img")) {
        const std::string *width = find(task, "width");
        const std::string *height = find(task, "height");
        effect = "Install image detector " + (width ? *width : std::string("0")) + "x" +
                 (height ? *height : std::string("0")) + " &larr; _on:response_  ••• " + " " +
                 *image + " 👁";
        assetRefs_.push_back("_Detector image:_ " + *image);
        kind = ":image";
    }
    if (const std::string *object = find(task, "object")) {
        effect = "Install object detector &larr; _on:response_  ••• " + std::string(" ") + *object +
                 " 👁";
        assetRefs_.push_back("_Detector object:_ " + *object);
        kind = ":object";
    }
    // A feature also gets an id from install, yet it leaves out the anchor tables below.
    const std::string *feature = find(task, "feature");
    if (feature)
        install("feature", *feature, {});

    const std::string prefix = levelPrefix(level);
    const std::string next = levelPrefix(level + 1);
    const std::string nextButOne = levelPrefix(level + 2);
    std::string text = head + "| do:" + task.at("do") + kind + " |\n";
    text += prefix + delimiterRow + prefix + "\n" + next + effect + "\n";
    // An op adds an on:detect table whose effect is the op's statement list, one level deeper.
    if (const std::string *op = find(task, "op")) {
        text += next + "| _on:detect_ | &rarr; | _do:execute:op_ |\n";
        text += next + delimiterRow + next + "\n" + next;
        text += describeTransfer(*op, level + 1);
    }
    // With an id, the detected content is added to the AR anchor, and it is removed while
    // function(id, 'visible') is false.
    if (detectorId && !feature) {
        const std::string &d = *detectorId;
        const std::string quotedD = d.empty() ? std::string() : "'" + d + "'";
        text += next + "| _on:detect_ | &rarr; | _do:add to AR anchor_ |\n";
        text += next + delimiterRow + next + "\n";
        text += nextButOne + quotedD + " ➕\n";
        text += next + "\n";
        text += next + "| _as:stated_ | _if:`function('" + d +
                "', 'visible') == false`_ | _do:remove_ |\n";
        text += next + delimiterRow + next + "\n";
        text += nextButOne + quotedD + " ❌\n";
    }
    text += prefix + "\n";
    return text;
}

// Writes each non-empty ';'-separated statement as inline code, the first behind "> " and later
// ones one level deeper, then closes with an empty quote line: "a;;b" gives a and b, and an empty
// string gives only "> \n".
std::string Documentor::describeTransfer(std::string_view operations, int level) {
    std::string text;
    const std::string deeper = levelPrefix(level + 1);
    bool first = true;
    std::size_t start = 0;
    // The <= lets the piece after the last ';' be read; start then passes size and the loop ends.
    while (start <= operations.size()) {
        std::size_t end = operations.find(';', start);
        if (end == std::string_view::npos)
            end = operations.size();
        const std::string_view piece = operations.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        text += first ? std::string("> ") : deeper;
        first = false;
        text += "`";
        text += piece;
        text += "`  \n";
        // Statements holding 'getJ or 'post, quote included, get the command table of
        // describeCommand below them.
        if (piece.find("'getJ") != std::string_view::npos ||
            piece.find("'post") != std::string_view::npos)
            text += describeCommand(piece, level + 1);
    }
    text += "> \n";
    return text;
}

// The path is the text between the statement's first two single quotes; without a closing quote
// nothing is written. The path is recorded in codeRefs_ even when no node resolves for it.
std::string Documentor::describeCommand(std::string_view piece, int level) {
    const std::size_t open = piece.find('\'');
    const std::size_t close =
        open == std::string_view::npos ? std::string_view::npos : piece.find('\'', open + 1);
    if (close == std::string_view::npos)
        return {};
    const std::string path(piece.substr(open + 1, close - open - 1));

    const std::string next = levelPrefix(level + 1);
    const std::string nextButOne = levelPrefix(level + 2);
    std::string text = next + "| _on:command_ |  &rarr; | _do:request_ | \n";
    text += next + delimiterRow + next + "\n";
    text += nextButOne + runOnResponse + path + "\n";
    codeRefs_.push_back(path);

    if (NodePtr node = resolve(path)) {
        text += nextButOne + "\n";
        appendNode(text, node, level + 2);
        text += next + "\n";
    } else {
        say("oops: no projectnode for " + path);
    }
    return text;
}

} // namespace vv
