// The one-row tables of single tasks, exact to the character: stored documents were written with
// these texts, so a changed blank is a fault.

#include "library/Documentor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using vv::Documentor;
using Task = Documentor::Task;

namespace {

// One table case: a label printed on failure, the task's key-value pairs, the nesting level, and
// the whole expected text.
struct RowCase {
    const char *what;
    Task task;
    int level;
    std::string expected;
};

} // namespace

// A level gives one '>' per step and then a blank, while zero and negative levels give a lone
// blank. A task without "do" yields only that prefix, whatever other keys it holds.
TEST(TaskNotation, LevelPrefixAndTasksWithoutVerb) {
    EXPECT_EQ(Documentor::levelPrefix(0), " ");
    EXPECT_EQ(Documentor::levelPrefix(1), "> ");
    EXPECT_EQ(Documentor::levelPrefix(3), ">>> ");
    EXPECT_EQ(Documentor::levelPrefix(-2), " ");
    Documentor documentor;
    EXPECT_EQ(documentor.describeTasks({}, 0), " ");
    EXPECT_EQ(documentor.describeTasks({}, 1), "> ");
    EXPECT_EQ(documentor.describeTasks({{"id", "a"}, {"on", "tap"}}, 2), ">> ");
}

// The cases rank the keys: "dispatch" beats "as", "as" beats "on", and "on" beats "in". With none
// of these, "op" gives on:call and anything else on:command. Values are lowercased, non-ASCII
// letters too, except after "in", which also keeps the singular "sec". A dispatched repeated or
// steady event that has its "each" or "for" is written like an "as" event; without one, the bare
// value stands. "each" is dropped under "on" and under steady.
TEST(TaskNotation, EventTexts) {
    const std::vector<std::pair<Task, std::string>> cases = {
        {{{"as", "Repeated"}, {"each", "5"}}, "as:repeated each 5 secs"},
        {{{"dispatch", "repeated"}, {"each", "5"}}, "as:repeated each 5 secs"},
        {{{"dispatch", "Repeated"}}, "repeated"},
        {{{"on", "repeated"}, {"each", "5"}}, "on:repeated"},
        {{{"as", "steady"}}, "as:steady"},
        {{{"as", "Steady"}, {"for", "3"}}, "as:steady for 3 secs"},
        {{{"dispatch", "steady"}, {"for", "2"}, {"each", "9"}}, "as:steady for 2 secs"},
        {{{"dispatch", "Changed"}, {"as", "stated"}, {"on", "tap"}}, "changed"},
        {{{"as", "Stated"}, {"on", "tap"}}, "as:stated"},
        {{{"on", "TAP"}, {"in", "5"}}, "on:tap"},
        {{{"on", "ÄRGER"}}, "on:ärger"},
        {{{"in", "5"}}, "in:5 sec"},
        {{{"in", "Soon"}, {"each", "3"}, {"op", "x"}}, "in:Soon sec"},
        {{{"op", "x"}, {"each", "3"}}, "on:call"},
        {{{"do", "add"}}, "on:command"},
    };
    // The expected text is streamed on failure, since the task map itself cannot be printed.
    for (const auto &[task, expected] : cases)
        EXPECT_EQ(Documentor::describeTrigger(task), expected) << expected;
}

// Each text is a three-cell table row (trigger; an arrow or the condition in backticks; the verb
// with its arguments), a separator row, an effect line one level deeper, and a closing line at the
// task's own level. At level 2 the table lines start with ">> " and the effect with ">>> ". The
// cases also pin choices: "ahead" wins over "at", "function(" is shortened to "func(", "move"
// shows "to" and drops "by", "color" wins over "bgcolor", and an empty id writes no effect line.
TEST(TaskNotation, OneRowPerVerb) {
    const std::vector<RowCase> cases = {
        {"event, arrow and add",
         {{"on", "Tap"}, {"do", "add"}, {"id", "box"}},
         0,
         " | on:tap |  &rarr; | do:add |\n |---|---|---|\n> 'box' ➕\n \n"},
        {"add shows only ahead when both are given",
         {{"do", "add"}, {"id", "a"}, {"ahead", "0 0 -1"}, {"at", "1 1 1"}},
         0,
         " | on:command |  &rarr; | do:add ahead 0 0 -1 |\n |---|---|---|\n> 'a' ➕\n \n"},
        {"add at",
         {{"do", "add"}, {"id", "a"}, {"at", "1 1 1"}},
         0,
         " | on:command |  &rarr; | do:add at 1 1 1 |\n |---|---|---|\n> 'a' ➕\n \n"},
        {"condition with func",
         {{"do", "remove"}, {"id", "a"}, {"if", "function('a','b') == function('c')"}},
         0,
         " | on:command | if:`func('a','b') == func('c')`| do:remove |\n |---|---|---|\n"
         "> 'a' ❌\n \n"},
        {"delete",
         {{"do", "delete"}, {"id", "a"}},
         0,
         " | on:command |  &rarr; | do:delete |\n |---|---|---|\n> 'a' ❌\n \n"},
        {"lock one level down",
         {{"on", "tap"}, {"do", "lock"}, {"id", "a"}},
         2,
         ">> | on:tap |  &rarr; | do:lock |\n>> |---|---|---|\n>>> 'a' 🔐\n>> \n"},
        {"unlock",
         {{"do", "unlock"}, {"id", "a"}},
         0,
         " | on:command |  &rarr; | do:unlock |\n |---|---|---|\n> 'a' 🔓\n \n"},
        {"enable",
         {{"do", "enable"}, {"id", "a"}},
         0,
         " | on:command |  &rarr; | do:enable |\n |---|---|---|\n> 'a' ✔\n \n"},
        {"disable",
         {{"do", "disable"}, {"id", "a"}},
         0,
         " | on:command |  &rarr; | do:disable |\n |---|---|---|\n> 'a' ✘\n \n"},
        {"replace with",
         {{"do", "replace"}, {"id", "a"}, {"with", "b"}},
         0,
         " | on:command |  &rarr; | do:replace |\n |---|---|---|\n> 'a' ⬅ 'b'\n \n"},
        {"replace with nothing",
         {{"do", "replace"}, {"id", "a"}, {"with", ""}},
         0,
         " | on:command |  &rarr; | do:replace |\n |---|---|---|\n> 'a' ⬅ \n \n"},
        {"move to",
         {{"do", "move"}, {"id", "a"}, {"to", "1 2 3"}, {"by", "9"}},
         0,
         " | on:command |  &rarr; | do:move to 1 2 3 |\n |---|---|---|\n> 'a'\n \n"},
        {"scale by",
         {{"do", "scale"}, {"id", "a"}, {"by", "2"}},
         0,
         " | on:command |  &rarr; | do:scale by 2 |\n |---|---|---|\n> 'a'\n \n"},
        {"turn without id writes no effect line",
         {{"do", "turn"}, {"id", ""}},
         0,
         " | on:command |  &rarr; | do:turn |\n |---|---|---|\n \n"},
        {"animate",
         {{"do", "animate"}, {"id", "a"}, {"key", "spin"}},
         0,
         " | on:command |  &rarr; | do:animate spin |\n |---|---|---|\n> 'a' ⏲\n \n"},
        {"tint background",
         {{"do", "tint"}, {"bgcolor", "red"}},
         0,
         " | on:command |  &rarr; | do:tint bg to red |\n |---|---|---|\n>  ⮐\n \n"},
        {"tint colour",
         {{"do", "tint"}, {"id", "a"}, {"color", "blue"}, {"bgcolor", "red"}},
         0,
         " | on:command |  &rarr; | do:tint to blue |\n |---|---|---|\n> 'a' ⮐\n \n"},
        {"execute without op",
         {{"do", "execute"}, {"id", "a"}},
         0,
         " | on:command |  &rarr; | do:execute |\n |---|---|---|\n> 'a'\n \n"},
        {"say",
         {{"do", "say"}, {"text", "Hi there"}, {"id", "a"}},
         0,
         " | on:command |  &rarr; | do:say |\n |---|---|---|\n> \"Hi there\" 🗣\n \n"},
        {"say without text",
         {{"do", "say"}, {"id", "a"}},
         0,
         " | on:command |  &rarr; | do:say |\n |---|---|---|\n> 'a'\n \n"},
        {"play",
         {{"do", "play"}, {"snd", "1007"}},
         0,
         " | on:command |  &rarr; | do:play |\n |---|---|---|\n> System Sound 1007 🔈\n \n"},
        {"loop without url",
         {{"do", "loop"}, {"id", "a"}},
         0,
         " | on:command |  &rarr; | do:loop |\n |---|---|---|\n> 'a'\n \n"},
        {"clear",
         {{"do", "clear"}, {"unit", "all"}},
         0,
         " | on:command |  &rarr; | do:clear |\n |---|---|---|\n> all\n \n"},
        {"skip without state",
         {{"do", "skip"}},
         0,
         " | on:command |  &rarr; | do:skip |\n |---|---|---|\n> ? detection ⏮\n \n"},
        {"skip with state",
         {{"do", "skip"}, {"state", "plane"}},
         0,
         " | on:command |  &rarr; | do:skip |\n |---|---|---|\n> plane detection ⏮\n \n"},
        {"exit",
         {{"do", "exit"}, {"id", "a"}},
         0,
         " | on:command |  &rarr; | do:exit |\n |---|---|---|\n> stop AR session ◾\n \n"},
        {"stop",
         {{"do", "stop"}},
         0,
         " | on:command |  &rarr; | do:stop |\n |---|---|---|\n> stop AR session ◾\n \n"},
        {"set data",
         {{"do", "set"}, {"id", "a"}, {"value", "3"}, {"data", "count"}},
         0,
         " | on:command |  &rarr; | do:set |\n |---|---|---|\n> `data.count = 3`\n \n"},
        {"assign value",
         {{"do", "assign"}, {"id", "a"}, {"value", "3"}},
         0,
         " | on:command |  &rarr; | do:assign |\n |---|---|---|\n> 'a' = 3\n \n"},
        {"set nothing",
         {{"do", "set"}, {"id", "a"}, {"data", "count"}},
         0,
         " | on:command |  &rarr; | do:set |\n |---|---|---|\n> 'a'\n \n"},
        {"concat",
         {{"do", "concat"}, {"with", "x"}, {"data", "msg"}},
         0,
         " | on:command |  &rarr; | do:concat |\n |---|---|---|\n> `msg += x`\n \n"},
        {"concat without data",
         {{"do", "concat"}, {"id", "a"}, {"with", "x"}},
         0,
         " | on:command |  &rarr; | do:concat |\n |---|---|---|\n> 'a'\n \n"},
        {"eval",
         {{"do", "eval"}, {"expression", "1+2"}, {"data", "x"}},
         0,
         " | on:command |  &rarr; | do:eval |\n |---|---|---|\n> `x = 1+2`\n \n"},
        {"setValue",
         {{"do", "setValue"}, {"id", "a"}, {"expression", "1+2"}},
         0,
         " | on:command |  &rarr; | do:setValue |\n |---|---|---|\n> 'a': value = 1+2\n \n"},
        {"redetect",
         {{"do", "redetect"}, {"feature", "plane"}},
         0,
         " | on:command |  &rarr; | do:redetect |\n |---|---|---|\n> plane\n \n"},
    };
    // A new Documentor for each case keeps what one case collects, such as asset references, out
    // of the next.
    for (const RowCase &c : cases) {
        Documentor documentor;
        EXPECT_EQ(documentor.describeTasks(c.task, c.level), c.expected) << c.what;
    }
}

TEST(TaskNotation, UnknownVerbsListTheirKeys) {
    vv::test::SaidLines said;
    Documentor documentor;
    // An unknown verb writes the id followed by two blanks, then one line per key other than "do"
    // and "id" in the form .key = "value". The lines said name every key, "do" among them.
    EXPECT_EQ(documentor.describeTasks({{"do", "foo"}, {"id", "a"}, {"color", "red"}}, 0),
              " | on:command |  &rarr; | do:foo |\n |---|---|---|\n"
              "> 'a'  \n> .color = \"red\"\n \n");
    EXPECT_TRUE(said.contains("color"));
    EXPECT_TRUE(said.contains("do"));
    // Verbs compare case-sensitively; the event and condition keys other than "if" and
    // "dispatch" are listed too.
    EXPECT_EQ(documentor.describeTasks(
                  {{"do", "Add"}, {"id", "a"}, {"on", "tap"}, {"dispatch", "x"}, {"if", "c"}}, 1),
              "> | x | if:`c`| do:Add |\n> |---|---|---|\n"
              ">> 'a'  \n>> .on = \"tap\"\n> \n");
}

// The URL becomes the effect line and is also kept once, with its label, among the asset
// references.
TEST(TaskNotation, StreamingAssetsAreReferenced) {
    Documentor documentor;
    EXPECT_EQ(documentor.describeTasks({{"do", "stream"}, {"url", "https://x.example/v.mp4"}}, 0),
              " | on:command |  &rarr; | do:stream |\n |---|---|---|\n"
              "> https://x.example/v.mp4 ▶\n \n");
    ASSERT_EQ(documentor.assetRefs().size(), 1u);
    EXPECT_EQ(documentor.assetRefs()[0], "_Streaming asset:_ https://x.example/v.mp4");
}

TEST(TaskNotation, OperationLists) {
    Documentor documentor;
    // The lines are the effect: only the first gets the deeper prefix, the empty piece is
    // dropped.
    EXPECT_EQ(documentor.describeTasks({{"do", "execute"}, {"op", "a;;b;"}}, 0),
              " | on:call |  &rarr; | do:execute |\n |---|---|---|\n"
              "> > `a`  \n> `b`  \n> \n\n \n");
    // In a transfer, the first piece always gets "> " and the later pieces get the prefix one
    // level below the given one, so level 2 gives ">>> ". The closing line is "> " at any level.
    EXPECT_EQ(documentor.describeTransfer("x;y", 2), "> `x`  \n>>> `y`  \n> \n");
    // An empty text yields only the closing line.
    EXPECT_EQ(documentor.describeTransfer("", 0), "> \n");
    // Fewer than two single quotes: no command request even with 'getJ inside.
    vv::test::SaidLines said;
    EXPECT_EQ(documentor.describeTransfer("load 'getJSON", 0), "> `load 'getJSON`  \n> \n");
    // No command request was found, so no code reference was recorded.
    EXPECT_TRUE(documentor.codeRefs().empty());
}

TEST(TaskNotation, CommandRequestsWithoutProject) {
    vv::test::SaidLines said;
    Documentor documentor;
    // A piece that holds a quoted path and a quoted request kind adds a nested request table in
    // italics, with a run line naming the path. The path is recorded as a code reference even
    // though no project resolves it.
    EXPECT_EQ(documentor.describeTransfer("a;post('run/x.json','postJSON')", 0),
              "> `a`  \n> `post('run/x.json','postJSON')`  \n"
              ">> | _on:command_ |  &rarr; | _do:request_ | \n>> |---|---|---|\n>> \n"
              ">>> &darr; _do:run_ &larr; _on:response_ ••• run/x.json\n> \n");
    EXPECT_TRUE(said.contains("oops: no projectnode for run/x.json"));
    ASSERT_EQ(documentor.codeRefs().size(), 1u);
    EXPECT_EQ(documentor.codeRefs()[0], "run/x.json");
}

TEST(TaskNotation, RequestsAndFetchesWithoutNesting) {
    vv::test::SaidLines said;
    Documentor documentor;
    // For fetch and request the arrow cell has two blanks after &rarr;, and "upload" is appended
    // to the verb cell. The parameters follow the URL on the run line.
    EXPECT_EQ(documentor.describeTasks({{"do", "fetch"},
                                        {"url", "actions/b.json"},
                                        {"parameters", "p=1"},
                                        {"upload", "image"}},
                                       0),
              " | on:command |  &rarr;  | do:fetch image |\n |---|---|---|\n"
              "> &darr; _do:run_ &larr; _on:response_ ••• actions/b.json p=1\n \n");
    // For request the condition cell keeps a blank before its bar, unlike the other verbs.
    EXPECT_EQ(documentor.describeTasks({{"do", "request"}, {"id", "a"}, {"if", "c"}}, 1),
              "> | on:command | if:`c` | do:request |\n> |---|---|---|\n>> 'a'\n> \n");
    // A "map" value stands where the down-arrow and run part would be, and the URL follows the
    // response mark.
    EXPECT_EQ(documentor.describeTasks({{"do", "fetch"}, {"url", "u"}, {"map", "m"}}, 0),
              " | on:command |  &rarr;  | do:fetch |\n |---|---|---|\n"
              "> m  &larr; _on:response_ ••• u \n \n");
    // Without a URL a request writes no effect line, even with a map.
    EXPECT_EQ(documentor.describeTasks({{"do", "request"}, {"map", "m"}}, 0),
              " | on:command |  &rarr;  | do:request |\n |---|---|---|\n \n");
    // Nothing above was looked up in a project: the fetch with a URL said nothing.
    EXPECT_TRUE(said.lines().empty());
    // Without a project nothing resolves.
    EXPECT_EQ(documentor.describeTasks({{"do", "request"}, {"url", "actions/b.json"}}, 0),
              " | on:command |  &rarr;  | do:request |\n |---|---|---|\n"
              "> &darr; _do:run_ &larr; _on:response_ ••• actions/b.json \n \n");
    EXPECT_TRUE(said.contains("oops: no projectnode for actions/b.json"));
}

TEST(TaskNotation, Detectors) {
    // The block every anchored detector appends: add the detected id to an AR anchor on detection,
    // then remove it while its visible function is false. The id here is "detected." plus the
    // detector kind plus the value.
    const std::string anchorQR1 =
        "> | _on:detect_ | &rarr; | _do:add to AR anchor_ |\n> |---|---|---|\n> \n"
        ">> 'detected.code.QR1' ➕\n> \n"
        "> | _as:stated_ | _if:`function('detected.code.QR1', 'visible') == false`_ | "
        "_do:remove_ |\n> |---|---|---|\n> \n>> 'detected.code.QR1' ❌\n";
    // The last detector key present names the verb cell and the install line; "text" still
    // supplies the anchor id when an image wins. An explicit "id" replaces the derived one, as
    // with 'cup'. A feature detector gets no anchor block, and "op" adds an execute block ahead of
    // the anchor.
    const std::vector<RowCase> cases = {
        {"code detector with anchor",
         {{"do", "detect"}, {"code", "QR1"}},
         0,
         " | on:command |  &rarr; | do:detect:code |\n |---|---|---|\n \n"
         "> Install code detector &larr; \"QR1\" 👁\n" +
             anchorQR1 + " \n"},
        {"nothing to detect",
         {{"do", "detect"}},
         0,
         " | on:command |  &rarr; | do:detect |\n |---|---|---|\n \n> \n \n"},
        {"feature detector has no anchor",
         {{"do", "detect"}, {"id", "a"}, {"feature", "face"}},
         0,
         " | on:command |  &rarr; | do:detect:feature |\n |---|---|---|\n \n"
         "> Install feature detector &larr; \"face\" 👁\n \n"},
        {"text without attributed leaves two blanks",
         {{"do", "detect"}, {"text", "Hi"}},
         1,
         "> | on:command |  &rarr; | do:detect:text |\n> |---|---|---|\n> \n"
         ">> Install text detector  &larr; \"Hi\" 👁\n"
         ">> | _on:detect_ | &rarr; | _do:add to AR anchor_ |\n>> |---|---|---|\n>> \n"
         ">>> 'detected.text.Hi' ➕\n>> \n"
         ">> | _as:stated_ | _if:`function('detected.text.Hi', 'visible') == false`_ | "
         "_do:remove_ |\n>> |---|---|---|\n>> \n>>> 'detected.text.Hi' ❌\n> \n"},
        {"image wins the effect, the text keeps the id",
         {{"do", "detect"},
          {"text", "Hi"},
          {"attributed", "bold"},
          {"img", "pic.png"},
          {"width", "0.3"}},
         0,
         " | on:command |  &rarr; | do:detect:image |\n |---|---|---|\n \n"
         "> Install image detector 0.3x0 &larr; _on:response_  •••  pic.png 👁\n"
         "> | _on:detect_ | &rarr; | _do:add to AR anchor_ |\n> |---|---|---|\n> \n"
         ">> 'detected.text.Hi' ➕\n> \n"
         "> | _as:stated_ | _if:`function('detected.text.Hi', 'visible') == false`_ | "
         "_do:remove_ |\n> |---|---|---|\n> \n>> 'detected.text.Hi' ❌\n \n"},
        {"object with id and operations",
         {{"do", "detect"}, {"id", "cup"}, {"object", "cup.arobject"}, {"op", "a;b"}},
         0,
         " | on:call |  &rarr; | do:detect:object |\n |---|---|---|\n \n"
         "> Install object detector &larr; _on:response_  •••  cup.arobject 👁\n"
         "> | _on:detect_ | &rarr; | _do:execute:op_ |\n> |---|---|---|\n> \n"
         "> > `a`  \n>> `b`  \n> \n"
         "> | _on:detect_ | &rarr; | _do:add to AR anchor_ |\n> |---|---|---|\n> \n"
         ">> 'cup' ➕\n> \n"
         "> | _as:stated_ | _if:`function('cup', 'visible') == false`_ | _do:remove_ |\n"
         "> |---|---|---|\n> \n>> 'cup' ❌\n \n"},
        {"plane and body: the later key wins",
         {{"do", "detect"}, {"plane", "floor"}, {"body", "hand"}},
         0,
         " | on:command |  &rarr; | do:detect:body |\n |---|---|---|\n \n"
         "> Install body detector &larr; \"hand\" 👁\n"
         "> | _on:detect_ | &rarr; | _do:add to AR anchor_ |\n> |---|---|---|\n> \n"
         ">> 'detected.body.hand' ➕\n> \n"
         "> | _as:stated_ | _if:`function('detected.body.hand', 'visible') == false`_ | "
         "_do:remove_ |\n> |---|---|---|\n> \n>> 'detected.body.hand' ❌\n \n"},
    };
    // A new Documentor for each case, as in the per-verb table.
    for (const RowCase &c : cases) {
        Documentor documentor;
        EXPECT_EQ(documentor.describeTasks(c.task, c.level), c.expected) << c.what;
    }
    Documentor documentor;
    // Image and object detector files are both recorded as asset references, in this order, even
    // though only one of them names the detector.
    documentor.describeTasks({{"do", "detect"}, {"img", "a.png"}, {"object", "b.obj"}}, 0);
    EXPECT_EQ(documentor.assetRefs(),
              (std::vector<std::string>{"_Detector image:_ a.png", "_Detector object:_ b.obj"}));
}
