// The one-row table of a single task: event, condition, action and the quoted effect.

#include "library/Documentor.h"

#include "library/NotationText.h"
#include "platform/log/Say.h"

#include <QString>

namespace vv {
namespace {

using notation::find;
using notation::replaceAll;

std::string lower(const std::string &text) {
    bool ascii = true;
    std::string result = text;
    for (char &c : result) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (ascii)
        return result;
    return QString::fromStdString(text).toLower().toStdString();
}

std::string quoted(const std::string *value) {
    return "'" + *value + "'";
}

} // namespace

std::string Documentor::describeTrigger(const Task &task) {
    std::string result;
    if (const std::string *dispatch = find(task, "dispatch"))
        result = lower(*dispatch);
    else if (const std::string *as = find(task, "as"))
        result = "as:" + lower(*as);
    else if (const std::string *on = find(task, "on"))
        result = "on:" + lower(*on);
    else if (const std::string *in = find(task, "in"))
        return "in:" + *in + " sec";
    else
        return find(task, "op") ? "on:call" : "on:command";

    if (result == "as:repeated" || result == "repeated") {
        if (const std::string *each = find(task, "each"))
            result = "as:repeated each " + *each + " secs";
    } else if (result == "as:steady" || result == "steady") {
        if (const std::string *duration = find(task, "for"))
            result = "as:steady for " + *duration + " secs";
    }
    return result;
}

std::string Documentor::describeTasks(const Task &task, int level) {
    const std::string prefix = levelPrefix(level);
    const std::string *verbValue = find(task, "do");
    if (!verbValue)
        return prefix;
    const std::string &verb = *verbValue;

    std::string head = prefix + "| " + describeTrigger(task) + " | ";
    if (const std::string *condition = find(task, "if"))
        head += "if:`" + replaceAll(*condition, "function(", "func(") + "`";
    else
        head += " &rarr; ";

    const std::string *id = find(task, "id");
    const std::string q = id && !id->empty() ? quoted(id) : std::string();

    if (verb == "request" || verb == "fetch")
        return describeRequest(task, level, head, q);
    if (verb == "detect")
        return describeDetector(task, level, head);

    std::string extra;
    std::string effect;
    if (verb == "add") {
        if (const std::string *ahead = find(task, "ahead"))
            extra = " ahead " + *ahead;
        else if (const std::string *at = find(task, "at"))
            extra = " at " + *at;
        effect = q + " ➕";
    } else if (verb == "remove" || verb == "delete") {
        effect = q + " ❌";
    } else if (verb == "lock") {
        effect = q + " 🔐";
    } else if (verb == "unlock") {
        effect = q + " 🔓";
    } else if (verb == "enable") {
        effect = q + " ✔";
    } else if (verb == "disable") {
        effect = q + " ✘";
    } else if (verb == "replace") {
        effect = q + " ⬅ ";
        const std::string *with = find(task, "with");
        if (with && !with->empty())
            effect += quoted(with);
    } else if (verb == "move" || verb == "turn" || verb == "spin" || verb == "translate" ||
               verb == "rotate" || verb == "scale") {
        if (const std::string *to = find(task, "to"))
            extra = " to " + *to;
        else if (const std::string *by = find(task, "by"))
            extra = " by " + *by;
        effect = q;
    } else if (verb == "animate") {
        if (const std::string *key = find(task, "key"))
            extra = " " + *key;
        effect = q + " ⏲";
    } else if (verb == "tint") {
        if (const std::string *color = find(task, "color"))
            extra = " to " + *color;
        else if (const std::string *bgcolor = find(task, "bgcolor"))
            extra = " bg to " + *bgcolor;
        effect = q + " ⮐";
    } else if (verb == "execute") {
        const std::string *op = find(task, "op");
        effect = op ? describeTransfer(*op, 0) : q;
    } else if (verb == "say") {
        const std::string *text = find(task, "text");
        effect = text ? "\"" + *text + "\" 🗣" : q;
    } else if (verb == "play") {
        const std::string *sound = find(task, "snd");
        effect = sound ? "System Sound " + *sound + " 🔈" : q;
    } else if (verb == "stream" || verb == "loop") {
        if (const std::string *url = find(task, "url")) {
            effect = *url + " ▶";
            assetRefs_.push_back("_Streaming asset:_ " + *url);
        } else {
            effect = q;
        }
    } else if (verb == "clear") {
        const std::string *unit = find(task, "unit");
        effect = unit ? *unit : q;
    } else if (verb == "skip") {
        const std::string *state = find(task, "state");
        effect = (state ? *state : std::string("?")) + " detection ⏮";
    } else if (verb == "exit" || verb == "stop") {
        effect = "stop AR session ◾";
    } else if (verb == "set" || verb == "assign") {
        const std::string *value = find(task, "value");
        const std::string *data = find(task, "data");
        if (value && data)
            effect = "`data." + *data + " = " + *value + "`";
        else if (value)
            effect = q + " = " + *value;
        else
            effect = q;
    } else if (verb == "concat") {
        const std::string *with = find(task, "with");
        const std::string *data = find(task, "data");
        effect = with && data ? "`" + *data + " += " + *with + "`" : q;
    } else if (verb == "eval" || verb == "setValue") {
        const std::string *expression = find(task, "expression");
        const std::string *data = find(task, "data");
        if (expression && data)
            effect = "`" + *data + " = " + *expression + "`";
        else if (expression)
            effect = q + ": value = " + *expression;
        else
            effect = q;
    } else if (verb == "redetect") {
        const std::string *feature = find(task, "feature");
        effect = feature ? *feature : q;
    } else {
        effect = q;
        const std::string next = levelPrefix(level + 1);
        for (const auto &[key, value] : task) {
            say(key);
            if (key == "do" || key == "id" || key == "if" || key == "dispatch")
                continue;
            effect += "  \n" + next + "." + key + " = \"" + value + "\"";
        }
    }

    std::string text = head + "| do:" + verb + extra + " |\n" + prefix + "|---|---|---|\n";
    if (!effect.empty())
        text += levelPrefix(level + 1) + effect + "\n";
    text += prefix + "\n";
    return text;
}

} // namespace vv
