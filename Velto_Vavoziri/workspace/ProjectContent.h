#pragma once
// Reformatting action documents and inserting items and tasks into them. Each reads an action
// document, changes it, writes it back in the action form (sorted keys, task keys in their order,
// "/" unescaped) and saves it with saveText (ProjectFiles.h). A text that does not read prints
// "error:" and the reason, and nothing is saved; keys that the action form does not hold are
// dropped with one printed line naming them. json() only ever holds what is on disk, so a Save
// after any of these still writes a text that differs from the file.
//
// Threads: main thread only.

#include "workspace/ARAction.h"
#include "workspace/Project.h"

#include <QString>
#include <optional>
#include <vector>

namespace vv {

// Formats `text` (the code view's working text) and saves it. True when the node's file now
// holds the formatted text: the code view then reloads json(); on false it keeps its own text
// (the node is no action, or the text does not read).
bool reformatAction(Project &project, const QString &text, const NodePtr &node);
// Append to the node's saved text (json()); a node without text prints "OOPS:" (insertItem
// prints nothing) and changes nothing. Each prints the inserted element and the new text.
void insertTask(Project &project, const ARAction::Task &task, const NodePtr &node);
// Also appends the task that adds the item to the scene, 1.5 m ahead.
void insertItem(Project &project, const ItemElement &item, const NodePtr &node);
void insertAction(Project &project, const std::optional<std::vector<ItemElement>> &items,
                  const std::optional<std::vector<ARAction::Task>> &tasks, const NodePtr &node);

} // namespace vv
