// The written form comes from the JSON writer's action style, which puts the task keys in their
// order itself; no key-order prefixes are written.

#include "workspace/ProjectContent.h"

#include "platform/json/Json.h"
#include "platform/log/Say.h"
#include "workspace/ContentError.h"
#include "workspace/KeyOrder.h"
#include "workspace/ProjectFiles.h"

#include <functional>

namespace vv {
namespace {

// A task as one line: ["do": "say", "text": "Hello"].
std::string describe(const ARAction::Task &task) {
    if (task.empty())
        return "[:]";
    std::string line = "[";
    bool first = true;
    for (const auto &[key, value] : task) {
        if (!first)
            line += ", ";
        first = false;
        line += "\"" + key + "\": \"" + value + "\"";
    }
    return line + "]";
}

void warnAboutDropped(const std::vector<std::string> &dropped, const ProjectNode &node) {
    std::string names;
    for (const auto &key : dropped) {
        // saveText puts the schema line back into action files.
        if (key == "$schema" && node.isType(NodeType::action))
            continue;
        names += names.empty() ? key : ", " + key;
    }
    if (!names.empty())
        say("dropped keys that an action document does not hold: " + names);
}

// Reads `text` as an action document, lets `change` add to it, writes it in the action form and
// saves it. True when the node's file holds the new text afterwards.
bool rewrite(Project &project, const QString &text, const NodePtr &node, bool printText,
             const std::function<void(ARAction &)> &change) {
    QString formatted;
    try {
        std::vector<std::string> dropped;
        ARAction action = ARAction::decode(text.toStdString(), &dropped);
        warnAboutDropped(dropped, *node);
        settleKeyOrderPrefixes(action);
        change(action);
        formatted = QString::fromStdString(std::move(action).formatted());
    } catch (const ContentError &e) {
        say(std::string("error:") + e.what());
        return false;
    } catch (const json::WriteError &e) {
        say(std::string("error:") + e.what());
        return false;
    }
    if (printText)
        say("JSON String : " + formatted);

    // saveText skips a text equal to json(), which holds what was last loaded or saved: the
    // file already has it.
    if (node->json() && *node->json() == formatted)
        return true;
    if (project.filePath(node).isEmpty())
        return false;
    // A write whose durability is not confirmed is printed as such, and the text is in the file.
    return files::inPlace(saveText(project, formatted, node));
}

} // namespace

bool reformatAction(Project &project, const QString &text, const NodePtr &node) {
    if (!node || !node->isType(NodeType::action))
        return false;
    return rewrite(project, text, node, false, [](ARAction &) {});
}

void insertTask(Project &project, const ARAction::Task &task, const NodePtr &node) {
    say(describe(task));
    readPendingText(project, node);
    if (!node || !node->json()) {
        say("OOPS:");
        return;
    }
    rewrite(project, *node->json(), node, true,
            [&task](ARAction &action) { action.tasks->push_back(task); });
}

void insertItem(Project &project, const ItemElement &item, const NodePtr &node) {
    say(item.description());
    readPendingText(project, node);
    if (!node || !node->json())
        return;
    rewrite(project, *node->json(), node, true, [&item](ARAction &action) {
        action.items->push_back(item);
        action.tasks->push_back({{"do", "add"}, {"id", item.id}, {"ahead", "0 0 -1.5"}});
    });
}

void insertAction(Project &project, const std::optional<std::vector<ItemElement>> &items,
                  const std::optional<std::vector<ARAction::Task>> &tasks, const NodePtr &node) {
    readPendingText(project, node);
    if (!node || !node->json()) {
        say("OOPS:");
        return;
    }
    rewrite(project, *node->json(), node, true, [&](ARAction &action) {
        if (items)
            action.items->insert(action.items->end(), items->begin(), items->end());
        if (tasks)
            action.tasks->insert(action.tasks->end(), tasks->begin(), tasks->end());
    });
}

} // namespace vv
