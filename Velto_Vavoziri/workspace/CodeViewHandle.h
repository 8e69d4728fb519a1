#pragma once
// What the project knows of the code view pane on screen: something it can ask to show a node's
// text again after the file changed on disk. The pane (a widget, built elsewhere) provides one; a
// widget cannot also derive from this QObject, so it hands over a small object of its own that
// forwards refresh() (parent it to the widget, and the project's QPointer clears when it goes).
//
// Threads: main thread only.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace vv {

class ProjectNode;

class CodeViewHandle : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Shows the node's current text again.
    virtual void refresh() = 0;
    // The node the pane shows (compared by object: a project refreshes the pane only when the
    // changed file is this node's); null for none.
    virtual std::shared_ptr<ProjectNode> shownNode() const = 0;
    // The text in the editor, edits included; none when the pane holds no editor text.
    virtual std::optional<QString> source() const { return std::nullopt; }
};

} // namespace vv
