// The one-row table of a single task: event, condition, action and the quoted effect.
//
// Each verb with a plain action cell has a row in the table below: its describer gives the text
// the action cell adds after the verb and the effect quoted below the row. To document another
// verb, write its describer and add its row (one row per verb; verbs that mean the same share a
// describer). A verb without a row is written with one line per further key. "request", "fetch"
// and "detect" write their whole rows themselves (DocumentorExpansions.cpp).

#include "library/Documentor.h"

#include "library/NotationText.h"
#include "platform/log/Say.h"

#include <QString>
#include <initializer_list>
#include <string_view>
#include <vector>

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

// What a describer reads: the task, its quoted id (empty when it has none), its level, and where
// the operation lines of "execute" and the streaming assets come from and go.
struct VerbInput {
    const Documentor::Task &task;
    const std::string &q;
    int level;
    Documentor &documentor;
    std::vector<std::string> &assetRefs;
};

// The action cell's text after the verb, and the effect (none when empty).
struct VerbCells {
    std::string extra;
    std::string effect;
};

using Describer = VerbCells (*)(const VerbInput &in);

struct VerbRow {
    std::string_view verb;
    Describer describe;
};

VerbCells mark(const VerbInput &in, const char *symbol) {
    return {{}, in.q + symbol};
}

struct LabelledKey {
    const char *key;
    const char *label;
};

// The label and value of the first of `keys` the task has; empty when it has none.
std::string firstOf(const Documentor::Task &task, std::initializer_list<LabelledKey> keys) {
    for (const LabelledKey &k : keys)
        if (const std::string *value = find(task, k.key))
            return k.label + *value;
    return {};
}

VerbCells add(const VerbInput &in) {
    return {firstOf(in.task, {{"ahead", " ahead "}, {"at", " at "}}), in.q + " ➕"};
}

VerbCells replace(const VerbInput &in) {
    std::string effect = in.q + " ⬅ ";
    const std::string *with = find(in.task, "with");
    if (with && !with->empty())
        effect += quoted(with);
    return {{}, effect};
}

// "move", "turn", "spin", "translate", "rotate", "scale".
VerbCells transform(const VerbInput &in) {
    return {firstOf(in.task, {{"to", " to "}, {"by", " by "}}), in.q};
}

VerbCells animate(const VerbInput &in) {
    return {firstOf(in.task, {{"key", " "}}), in.q + " ⏲"};
}

VerbCells tint(const VerbInput &in) {
    return {firstOf(in.task, {{"color", " to "}, {"bgcolor", " bg to "}}), in.q + " ⮐"};
}

VerbCells execute(const VerbInput &in) {
    const std::string *op = find(in.task, "op");
    return {{}, op ? in.documentor.describeTransfer(*op, 0) : in.q};
}

VerbCells speak(const VerbInput &in) {
    const std::string *text = find(in.task, "text");
    return {{}, text ? "\"" + *text + "\" 🗣" : in.q};
}

VerbCells play(const VerbInput &in) {
    const std::string *sound = find(in.task, "snd");
    return {{}, sound ? "System Sound " + *sound + " 🔈" : in.q};
}

// "stream", "loop".
VerbCells stream(const VerbInput &in) {
    const std::string *url = find(in.task, "url");
    if (!url)
        return {{}, in.q};
    in.assetRefs.push_back("_Streaming asset:_ " + *url);
    return {{}, *url + " ▶"};
}

VerbCells clear(const VerbInput &in) {
    const std::string *unit = find(in.task, "unit");
    return {{}, unit ? *unit : in.q};
}

VerbCells skip(const VerbInput &in) {
    const std::string *state = find(in.task, "state");
    return {{}, (state ? *state : std::string("?")) + " detection ⏮"};
}

// "set", "assign".
VerbCells assign(const VerbInput &in) {
    const std::string *value = find(in.task, "value");
    const std::string *data = find(in.task, "data");
    if (value && data)
        return {{}, "`data." + *data + " = " + *value + "`"};
    return {{}, value ? in.q + " = " + *value : in.q};
}

VerbCells concat(const VerbInput &in) {
    const std::string *with = find(in.task, "with");
    const std::string *data = find(in.task, "data");
    return {{}, with && data ? "`" + *data + " += " + *with + "`" : in.q};
}

// "eval", "setValue".
VerbCells evaluate(const VerbInput &in) {
    const std::string *expression = find(in.task, "expression");
    const std::string *data = find(in.task, "data");
    if (expression && data)
        return {{}, "`" + *data + " = " + *expression + "`"};
    return {{}, expression ? in.q + ": value = " + *expression : in.q};
}

VerbCells redetect(const VerbInput &in) {
    const std::string *feature = find(in.task, "feature");
    return {{}, feature ? *feature : in.q};
}

// A verb without a row: the quoted id, then a line per further key (every key is printed as it
// is visited).
VerbCells otherVerb(const VerbInput &in) {
    std::string effect = in.q;
    const std::string next = Documentor::levelPrefix(in.level + 1);
    for (const auto &[key, value] : in.task) {
        say(key);
        if (key == "do" || key == "id" || key == "if" || key == "dispatch")
            continue;
        effect += "  \n" + next + "." + key + " = \"" + value + "\"";
    }
    return {{}, effect};
}

constexpr VerbRow kVerbs[] = {
    {"add", add},
    {"remove", [](const VerbInput &in) { return mark(in, " ❌"); }},
    {"delete", [](const VerbInput &in) { return mark(in, " ❌"); }},
    {"lock", [](const VerbInput &in) { return mark(in, " 🔐"); }},
    {"unlock", [](const VerbInput &in) { return mark(in, " 🔓"); }},
    {"enable", [](const VerbInput &in) { return mark(in, " ✔"); }},
    {"disable", [](const VerbInput &in) { return mark(in, " ✘"); }},
    {"replace", replace},
    {"move", transform},
    {"turn", transform},
    {"spin", transform},
    {"translate", transform},
    {"rotate", transform},
    {"scale", transform},
    {"animate", animate},
    {"tint", tint},
    {"execute", execute},
    {"say", speak},
    {"play", play},
    {"stream", stream},
    {"loop", stream},
    {"clear", clear},
    {"skip", skip},
    {"exit",
     [](const VerbInput &) {
         return VerbCells{{}, "stop AR session ◾"};
     }},
    {"stop",
     [](const VerbInput &) {
         return VerbCells{{}, "stop AR session ◾"};
     }},
    {"set", assign},
    {"assign", assign},
    {"concat", concat},
    {"eval", evaluate},
    {"setValue", evaluate},
    {"redetect", redetect},
};

// Verbs are compared exactly: "Add" is no "add".
Describer describerOf(std::string_view verb) {
    for (const VerbRow &row : kVerbs)
        if (row.verb == verb)
            return row.describe;
    return otherVerb;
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

    const VerbCells cells = describerOf(verb)({task, q, level, *this, assetRefs_});
    std::string text = head + "| do:" + verb + cells.extra + " |\n" + prefix + "|---|---|---|\n";
    if (!cells.effect.empty())
        text += levelPrefix(level + 1) + cells.effect + "\n";
    text += prefix + "\n";
    return text;
}

} // namespace vv
