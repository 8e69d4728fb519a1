#pragma once
// The pattern documentation generator: turns the selected action or extension file into one
// Markdown document in the pattern notation. Each task of an action becomes a one-row table
// (Event | Condition | Action) with its effect quoted one level deeper; requests, detectors,
// operation lists and command requests pull the documents they name into the text, nested as
// deeper block quotes. An extension file becomes one entry per record. An optional items section
// lists the items of every described action with their pictures, and a references section lists
// the files, assets and project data the document refers to.
//
// The text is built by plain concatenation; the exact characters (spacing quirks included) are
// what stored documents and readers of earlier documents expect, so change none of them lightly.
//
// Documents that refer to each other (an extension whose data file requests the extension back,
// an "execute" list that names its own file) would otherwise nest forever: the files on the
// current description path are kept, a file met again on its own path gets the marker lines in
// place of its description, and nesting stops absolutely at maxNesting documents.
//
// Threads: main thread only (it reads the project model). The documentation window owns one; its
// lists keep the last generation.

#include "workspace/ARAction.h"
#include "workspace/Extension.h"
#include "workspace/ItemElement.h"
#include "workspace/Project.h"
#include "workspace/ProjectNode.h"
#include "workspace/Selected.h"

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

class Documentor {
public:
    using Task = ARAction::Task;

    // Requests stop nesting the requested action at this level (the marker lines stand in).
    static constexpr int requestLevelLimit = 6;
    // Documents nested inside each other, the selected one included, at most.
    static constexpr int maxNesting = 32;

    // The whole document for the current selection: its project and node.
    QString generateMarkdown(bool showItems, const Selected &selection);
    // The same for an explicit project (may be null) and node (may be null).
    QString generateMarkdown(bool showItems, const ProjectPtr &project, const NodePtr &node);

    // The parts of a generation. They resolve paths in the project of the running generation
    // (setProject sets it for calls outside one). Results are UTF-8.
    void setProject(ProjectPtr project) { project_ = std::move(project); }
    std::string describeNode(const NodePtr &node, int level);
    // The same, appended to `out`.
    void appendNode(std::string &out, const NodePtr &node, int level);
    std::string describeExtensionEntry(const Extension &record);
    std::string describeTasks(const Task &task, int level);
    static std::string describeTrigger(const Task &task);
    std::string describeTransfer(std::string_view operations, int level);
    std::string describeCommand(std::string_view piece, int level);

    // n characters ">" and one space; a negative level counts as 0.
    static std::string levelPrefix(int level);

    // Emptied at the start of every generation, filled while describing.
    const std::vector<ItemElement> &documentedItems() const { return documentedItems_; }
    const std::vector<std::string> &codeRefs() const { return codeRefs_; }
    const std::vector<std::string> &assetRefs() const { return assetRefs_; }

private:
    std::string describeRequest(const Task &task, int level, const std::string &head,
                                const std::string &quotedId);
    std::string describeDetector(const Task &task, int level, const std::string &head);
    std::string itemsSection(std::string &pictures);
    std::string referencesSection() const;
    NodePtr resolve(std::string_view path) const;

    ProjectPtr project_;
    std::vector<ItemElement> documentedItems_;
    std::vector<std::string> codeRefs_;
    std::vector<std::string> assetRefs_;
    // The documents being described, outermost first.
    std::vector<const ProjectNode *> path_;
    // The description of the last generation. Kept, so that a generation writes into memory it
    // already has: a large action's text is megabytes, and growing fresh buffers for it (and
    // copying it whole twice more) made the cost grow faster than the text.
    std::string description_;
};

} // namespace vv
