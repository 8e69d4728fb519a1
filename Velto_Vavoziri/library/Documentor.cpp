/*
 * Builds the document as UTF-8 std::strings and converts it to a QString once, at the end.
 * generateMarkdown resets the lists and path, then describes the node through appendNode.
 * appendNode calls describeTasks or describeExtensionEntry, and describeExtensionEntry calls
 * appendNode back for the document a record names. The pieces are assembled as title, items
 * header, pictures, items, description and references. path_ is maintained by PathEntry, so a
 * document already on the path, or one beyond maxNesting, gets marker lines instead of a
 * description.
 */
#include "library/Documentor.h"

#include "workspace/ProjectFiles.h"

#include "library/NotationText.h"
#include "platform/log/Say.h"
#include "platform/settings/Settings.h"
#include "workspace/ContentError.h"
#include "workspace/ProjectDocumentation.h"

#include <QFile>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unordered_set>

namespace vv {
namespace {

using notation::replaceAll;
using notation::startsWith;

std::string utf8(const QString &text) {
    return text.toStdString();
}

// Example: with the setting under key holding v, link("Docs", key) gives "[Docs](v)".
std::string link(const char *label, const char *key) {
    return std::string("[") + label + "](" + utf8(settings::stringValue(key)) + ")";
}

// Leaves the current description path when the description ends, however it ends.
class PathEntry {
public:
    // The destructor pops on every exit from the enclosing scope, early returns and exceptions
    // alike. Copying is deleted because a copy would pop a second time.
    PathEntry(std::vector<const ProjectNode *> &path, const ProjectNode *node) : path_(path) {
        path_.push_back(node);
    }
    ~PathEntry() { path_.pop_back(); }
    PathEntry(const PathEntry &) = delete;
    PathEntry &operator=(const PathEntry &) = delete;

private:
    std::vector<const ProjectNode *> &path_;
};

// The names in a folder that exist as far as QFileInfo::exists tells: every entry but a link whose
// target is missing. Listed once per document: asking for each item's picture on its own cost
// more than all the rest of the item's text.
std::unordered_set<std::string> presentNames(const QString &folder) {
    std::unordered_set<std::string> names;
    const QByteArray path = QFile::encodeName(folder);
    // A folder that is missing or unreadable gives an empty set, so no pictures are listed.
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info;
        // Only links, and entries whose type readdir does not report, are checked with stat, which
        // follows links. A failed stat drops the name, and other entries are taken without a
        // system call.
        if ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
            ::stat((path + '/' + entry->d_name).constData(), &info) != 0)
            continue;
        names.emplace(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace

// Example: level 2 gives ">> ", and level 0 or below gives a single space.
std::string Documentor::levelPrefix(int level) {
    std::string prefix(static_cast<std::size_t>(std::max(level, 0)), '>');
    prefix += ' ';
    return prefix;
}

// Nothing resolves without a project, that is, outside a generation when setProject was not
// called.
NodePtr Documentor::resolve(std::string_view path) const {
    if (!project_)
        return nullptr;
    return project_->node(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
}

QString Documentor::generateMarkdown(bool showItems, const Selected &selection) {
    return generateMarkdown(showItems, selection.project(), selection.node());
}

QString Documentor::generateMarkdown(bool showItems, const ProjectPtr &project,
                                     const NodePtr &node) {
    // Everything starts empty so nothing from the previous generation carries over; project_
    // serves resolve during this call.
    documentedItems_.clear();
    codeRefs_.clear();
    assetRefs_.clear();
    path_.clear();
    project_ = project;

    std::string title;
    // The title needs both a project and a node; a node alone is described but gets no title.
    if (project && node)
        title = "# " + utf8(node->relPath()) + "\n\n";
    description_.clear();
    if (node) {
        // The leading blank line separates the description from the pictures or items placed
        // before it.
        description_ += "\n\n";
        appendNode(description_, node, 0);
    }

    std::string header, pictures, items;
    // Items are gathered while describing, so this section must follow appendNode. itemsSection
    // also adds asset references, so the references check comes after it.
    if (showItems && !documentedItems_.empty()) {
        header = "\n\n## Items \n\n";
        items = itemsSection(pictures);
    }
    std::string references;
    if (showItems && codeRefs_.size() + assetRefs_.size() > 0)
        references = referencesSection();

    // From here, resolve returns null until the next generation or setProject.
    project_.reset();

    // Decoded piece by piece straight into the result: no assembled copy of the whole text.
    const std::string *pieces[] = {&title, &header, &pictures, &items, &description_, &references};
    // The buffer is sized once from the total bytes and truncated afterwards to what the decoder
    // wrote.
    qsizetype bytes = 0;
    for (const std::string *piece : pieces)
        bytes += static_cast<qsizetype>(piece->size());
    // UTF-8 never has fewer bytes than UTF-16 has code units.
    QString document(bytes, Qt::Uninitialized);
    // One decoder serves every piece, so its state carries from one piece to the next.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QChar *end = document.data();
    for (const std::string *piece : pieces)
        end = decoder.appendToBuffer(end, QByteArrayView(piece->data(), piece->size()));
    document.truncate(end - document.constData());
    // A much smaller description than the last one lets most of the memory go.
    if (description_.capacity() > 4 * description_.size() + 65536) {
        description_.clear();
        description_.shrink_to_fit();
    }
    return document;
}

std::string Documentor::itemsSection(std::string &pictures) {
    // Without a project there is no folder: item texts are still written, but no pictures are.
    const QString folder = project_ ? project_->localPath() : QString();
    const QString pictureFolder = folder + QStringLiteral("docs/images/");
    const std::unordered_set<std::string> present =
        folder.isEmpty() ? std::unordered_set<std::string>() : presentNames(pictureFolder);
    std::string texts;
    int number = 0;
    for (const ItemElement &item : documentedItems_) {
        // Numbers start at 1 in the order the items were described; the same number labels the
        // item's picture.
        const std::string n = std::to_string(++number);
        texts += "__" + n + " '" + item.id + "'__";
        if (!item.name.empty())
            texts += " - " + item.name;
        texts += item.isLocked ? "  🔐\n" : "  🔓\n";
        texts += "- " + item.type + ":" + item.subtype + "\n";
        if (!item.asset.empty())
            texts += "- " + item.asset + "\n";
        if (!item.attributes.empty())
            texts += "- " + item.attributes + "\n";
        if (!item.content.empty())
            texts += "- " + item.content + "\n";
        if (item.setup && !item.setup->empty())
            texts += "- setup: " + *item.setup + "\n";
        if (item.children && !item.children->empty())
            texts += "- children: " + *item.children + "\n";
        texts += "\n";

        // Only assets whose address starts with http or $SERVER are listed as references.
        if (startsWith(item.asset, "http") || startsWith(item.asset, "$SERVER"))
            assetRefs_.push_back("_Item asset:_ " + item.asset);

        // The item editor stores the picture under the safe form of the id; an id that gives no
        // file name has no picture.
        const QString fileName = docImageFileName(QString::fromStdString(item.id));
        if (!folder.isEmpty() && !fileName.isEmpty()) {
            say("picture " + QUrl::fromLocalFile(pictureFolder + fileName).toString());
            // The set holds raw file-system names, so the name is encoded the same way before the
            // lookup.
            if (present.contains(QFile::encodeName(fileName).toStdString()))
                pictures +=
                    "__" + n + "__: ![3D](images/" + fileName.toStdString() + ") &nbsp; &nbsp; ";
        }
    }
    // The blank line after the pictures is added only when at least one picture was listed.
    if (!pictures.empty())
        pictures += "\n\n";
    return texts;
}

// The code and asset lists appear only when they are non-empty. The project block needs a
// description or a repository. The technology links are always added.
std::string Documentor::referencesSection() const {
    std::string text = "\n\n## References \n\n";
    if (!codeRefs_.empty()) {
        text += "__Code Refs__\n\n";
        for (const std::string &ref : codeRefs_)
            text += "- " + ref + "\n";
    }
    if (!assetRefs_.empty()) {
        text += "\n__Asset Refs__\n\n";
        for (const std::string &ref : assetRefs_)
            text += "- " + ref + "\n";
    }
    if (project_ && (!project_->desc().isEmpty() || !project_->sourceControl().isEmpty())) {
        text += "\n__Project Refs__\n\n- _Project Name:_ " + utf8(project_->name()) + "\n";
        if (!project_->desc().isEmpty())
            text += "- _Description:_ " + utf8(project_->desc()) + "\n";
        if (!project_->sourceControl().isEmpty())
            text += "- _Repository:_ " + utf8(project_->sourceControl()) + "\n";
    }
    text += "\n__Technology Refs__\n\n";
    text += "- _Technical Documentation :_ " +
            link("Technical documentation", settings::docsTechnicalURL) + "\n";
    text += "- _AR Pattern Diagram :_ " + link("Pattern notation", settings::docsPatternURL) + "\n";
    text += "- _Velto VR App :_ " + link("Companion app", settings::docsCompanionAppURL) + "\n";
    return text;
}

std::string Documentor::describeNode(const NodePtr &node, int level) {
    std::string text;
    appendNode(text, node, level);
    return text;
}

// A null node appends nothing. A repeated or too-deep node gets three marker lines at its level's
// prefix plus a log line, and is not pushed onto the path.
void Documentor::appendNode(std::string &out, const NodePtr &node, int level) {
    if (!node)
        return;
    // Compared by node address, and only against the documents on the current path, so a file
    // described earlier in a sibling branch is described again.
    const bool repeats = std::find(path_.begin(), path_.end(), node.get()) != path_.end();
    // path_ holds the enclosing documents. With 32 already on it this node would be the 33rd, so
    // it is refused; the selected node is the first entry.
    if (repeats || path_.size() >= static_cast<std::size_t>(maxNesting)) {
        say((repeats ? "documentation: not described again inside itself: "
                     : "documentation: nested too deep, not described: ") +
            node->relPath());
        const std::string prefix = levelPrefix(level);
        for (int i = 0; i < 3; ++i)
            out += prefix + " ⏺\n";
        return;
    }
    PathEntry entry(path_, node.get());

    // Listed as a code reference even when its text cannot be read or fails to decode below.
    codeRefs_.push_back(utf8(node->relPath()));
    // Read for the description only: documenting a large project keeps no file's text.
    const std::optional<QString> text = project_ ? peekText(*project_, node) : node->json();
    if (!text)
        return;

    if (node->isType(NodeType::action)) {
        // The Tasks heading and the comment appear only for the top-level document; nested actions
        // contribute only their tasks.
        if (level == 0) {
            out += "## Tasks \n\n";
            if (!node->comment().isEmpty())
                out += "**" + utf8(node->comment()) + "**\n\n";
        }
        ARAction action;
        try {
            // A decode failure is logged and keeps what was already appended; entry's destructor
            // still pops the path.
            action = ARAction::decode(text->toStdString());
        } catch (const ContentError &) {
            say("oops: projectnode not converted");
            return;
        }
        // Items accumulate across every action described, nested ones included, for the items
        // section.
        if (action.items)
            documentedItems_.insert(documentedItems_.end(), action.items->begin(),
                                    action.items->end());
        if (action.tasks)
            for (const Task &task : *action.tasks)
                out += describeTasks(task, level);
        return;
    }

    // A node that is neither an action nor an extension contributes nothing beyond its code
    // reference.
    if (node->isType(NodeType::ext)) {
        out += "## Extension " + utf8(node->name()) + "\n\n";
        if (!node->comment().isEmpty())
            out += utf8(node->comment()) + "\n\n";
        std::vector<Extension> records;
        try {
            records = Extension::decodeList(text->toStdString());
        } catch (const ContentError &) {
            say("oops: extensions not converted");
            return;
        }
        for (const Extension &record : records) {
            if (!record.name.empty())
                out += "### " + record.name + "\n\n";
            if (!record.desc.empty())
                out += record.desc + "\n\n";
            out += describeExtensionEntry(record);
        }
    }
}

// Example: a Workflow record with no precondition, transfer T and data URL U gives "| on:workflow|
// &rarr; | do:request T |", then the separator row, then the quoted run line naming U.
std::string Documentor::describeExtensionEntry(const Extension &record) {
    std::string text;
    // Any other type, the empty one included, falls back to on:select.
    if (record.type == "Detector")
        text = "| on:start";
    else if (record.type == "Workflow")
        text = "| on:workflow";
    else if (record.type == "POI")
        text = "| on:poi";
    else
        text = "| on:select";
    if (record.preCondition.empty())
        text += "| &rarr; ";
    else
        text += " | if:`" + replaceAll(record.preCondition, "function(", "func(") + "`";
    text += "| do:request " + record.dataTransfer + " |\n|---|---|---|\n";
    text += "> &darr; _do:run_ &larr; _on:response_ ••• " + record.dataURL + "\n";

    // The named data document is nested one quote level deeper through appendNode, whose path
    // check stops it from leading back here forever.
    if (NodePtr data = resolve(record.dataURL))
        appendNode(text, data, 1);
    else
        say("oops: no projectnode for " + record.dataURL);

    if (!record.logoURL.empty())
        assetRefs_.push_back("_Extension logo:_ " + record.logoURL);
    return text;
}

} // namespace vv
