/*
 * Keeps one CodeDocument per node in a map keyed by the node's address, making it on first request
 * in of() and looking it up in find(). Because an address can be reused once a node is gone,
 * find() only answers when the document's weak node still points at that very object, and of()
 * drops documents of gone nodes whenever it makes a new one. modified(), saveAll() and
 * discardAll() walk the project's tree, so a document whose node left the tree is kept but never
 * counted, saved or discarded. Each document's signals are passed on, tagged with its node or with
 * the document itself.
 */
#include "workspace/CodeDocuments.h"

#include "workspace/Project.h"
#include "workspace/ProjectFiles.h"

#include <functional>

namespace vv {

CodeDocuments::CodeDocuments(Project &project) : project_(project) {}

CodeDocuments::~CodeDocuments() = default;

CodeDocument *CodeDocuments::find(const ProjectNode *node) const {
    const auto it = documents_.find(node);
    if (it == documents_.end())
        return nullptr;
    // Another node may have been made where a gone one lived: the document must be its node's.
    return it->second->node().get() == node ? it->second.get() : nullptr;
}

CodeDocument &CodeDocuments::of(const NodePtr &node) {
    if (CodeDocument *document = find(node.get()))
        return *document;
    // Documents of nodes that are gone go when a new one comes.
    std::erase_if(documents_, [](const auto &entry) { return !entry.second->node(); });
    // Made only after the pruning, so the new document can never be the one erased.
    auto document = std::make_unique<CodeDocument>(project_, node);
    CodeDocument *made = document.get();
    // The raw address is captured rather than the NodePtr, so the connection does not keep the
    // node alive.
    const ProjectNode *key = node.get();
    connect(made, &CodeDocument::modifiedChanged, this, [this, key] { emit modifiedChanged(key); });
    connect(made, &CodeDocument::outsideChange, this, [this, made] { emit outsideChange(made); });
    documents_[key] = std::move(document);
    return *made;
}

std::vector<CodeDocument *> CodeDocuments::modified() const {
    std::vector<CodeDocument *> out;
    // A std::function lets the lambda call itself. A node is visited before its children, which
    // gives the tree's order.
    const std::function<void(const NodeList &)> walk = [&](const NodeList &nodes) {
        for (const NodePtr &node : nodes) {
            if (CodeDocument *document = find(node.get()); document && document->isModified())
                out.push_back(document);
            // children() is null for a node that holds no list, such as a leaf.
            if (node->children())
                walk(*node->children());
        }
    };
    walk(project_.nodes());
    return out;
}

QStringList CodeDocuments::modifiedNames() const {
    QStringList names;
    for (const CodeDocument *document : modified())
        if (const NodePtr node = document->node())
            names << node->name();
    return names;
}

bool CodeDocuments::saveAll(QStringList *failures, QStringList *notConfirmed,
                            files::FileSystem &fs) {
    bool all = true;
    // modified() only returns documents whose node is in the tree, so node() below is not null.
    for (CodeDocument *document : modified()) {
        QString why;
        const files::WriteOutcome outcome = document->save(&why, fs);
        if (outcome == files::WriteOutcome::durable)
            continue;
        const QString line = document->node()->name() + QStringLiteral(": ") + why;
        // An unconfirmed write is reported but does not make the result false; only a failed write
        // does.
        if (outcome == files::WriteOutcome::notConfirmed) {
            if (notConfirmed)
                notConfirmed->append(line);
            continue;
        }
        all = false;
        if (failures)
            failures->append(line);
    }
    return all;
}

void CodeDocuments::discardAll() {
    for (CodeDocument *document : modified())
        document->discard();
}

std::optional<QString> CodeDocuments::textOf(const NodePtr &node) const {
    if (!node)
        return std::nullopt;
    // A document without text (a folder, a picture) is passed over, and the node's own saved text
    // is read instead.
    if (const CodeDocument *document = find(node.get()); document && document->hasText())
        return document->text();
    return peekText(project_, node);
}

void CodeDocuments::savedTextChanged(const NodePtr &node, const std::optional<QString> &previous,
                                     bool outside) {
    // A node that was never opened has no document, so there is nothing to update.
    if (CodeDocument *document = find(node.get()))
        document->savedTextChanged(previous, outside);
}

} // namespace vv
