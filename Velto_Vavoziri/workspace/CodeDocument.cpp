#include "workspace/CodeDocument.h"

#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"
#include "platform/paths/FileNames.h"
#include "workspace/FileText.h"
#include "workspace/JsonEventReader.h"
#include "workspace/Project.h"
#include "workspace/ProjectContent.h"
#include "workspace/ProjectFiles.h"

#include <QFileInfo>

namespace vv {

CodeDocument::CodeDocument(Project &project, const NodePtr &node) : project_(project), node_(node) {
    // The working text starts as the file's: an unread text taken for an empty one would be
    // written over the file by the first save of the user's edits.
    readPendingText(project, node);
    text_ = savedText();
}

CodeDocument::~CodeDocument() = default;

bool CodeDocument::hasText() const {
    const NodePtr n = node();
    return n && n->json().has_value();
}

QString CodeDocument::savedText() const {
    const NodePtr n = node();
    return n ? n->json().value_or(QString()) : QString();
}

bool CodeDocument::isReadOnly() const {
    const NodePtr n = node();
    return n && !n->textForm().isUtf8();
}

QString CodeDocument::readOnlyNotice() const {
    const NodePtr n = node();
    if (!n || n->textForm().isUtf8())
        return {};
    return QStringLiteral("Not UTF-8 text (the first byte that is not is on line %1): shown "
                          "read-only, and the file keeps its bytes.")
        .arg(n->textForm().notUtf8Line);
}

void CodeDocument::setText(const QString &text) {
    if (text == text_ || isReadOnly())
        return;
    text_ = text;
    updateModified();
}

void CodeDocument::replaceText(const QString &text) {
    if (text == text_)
        return;
    text_ = text;
    emit textReplaced();
    updateModified();
    emit changed();
}

void CodeDocument::updateModified() {
    const bool now = hasText() && text_ != savedText();
    if (now == modified_)
        return;
    modified_ = now;
    if (!modified_)
        outsideChange_ = false;
    emit modifiedChanged(modified_);
    emit changed();
}

namespace {

// For a JSON file whose text is not JSON: where the first error is, as the notice says it.
QString jsonNotice(const ProjectNode &node, const QString &text) {
    // An empty file was not written: there is nothing saved to say anything about.
    if (!node.isJsonFile() || text.isEmpty())
        return {};
    const auto error = firstJsonSyntaxError(text.toStdString());
    if (!error)
        return {};
    return QStringLiteral("Saved, but this is not valid JSON: line %1, column %2: %3.")
        .arg(error->line)
        .arg(error->column)
        .arg(QString::fromStdString(error->reason));
}

} // namespace

void CodeDocument::setSavedNotice(const QString &notice) {
    if (notice == savedNotice_)
        return;
    savedNotice_ = notice;
    emit changed();
}

files::WriteOutcome CodeDocument::save(QString *error, files::FileSystem &fs) {
    using files::WriteOutcome;
    const NodePtr n = node();
    if (!n || !hasText())
        return WriteOutcome::durable;
    QString why;
    WriteOutcome outcome = WriteOutcome::failed;
    if (text_.isEmpty() && !savedText().isEmpty()) {
        why = QStringLiteral("an empty file is not saved; delete the node to remove it");
        say(n->name() + QStringLiteral(": ") + why);
    } else if (project_.filePath(n).isEmpty())
        why = QStringLiteral("the project has no folder yet: save the project first");
    else if ((outcome = saveText(project_, text_, n, &why, fs)) == WriteOutcome::failed &&
             why.isEmpty())
        why = QStringLiteral("the file could not be written");
    if (outcome != WriteOutcome::durable && error)
        *error = why;
    if (outcome == WriteOutcome::failed)
        return outcome;
    outsideChange_ = false;
    replaceText(savedText());
    updateModified();
    setSavedNotice(jsonNotice(*n, text_));
    return outcome;
}

bool CodeDocument::format() {
    const NodePtr n = node();
    if (!n || isReadOnly() || !reformatAction(project_, text_, n))
        return false;
    outsideChange_ = false;
    replaceText(savedText());
    updateModified();
    setSavedNotice({});
    return true;
}

void CodeDocument::discard() {
    outsideChange_ = false;
    replaceText(savedText());
    updateModified();
    setSavedNotice({});
}

void CodeDocument::keepEdits() {
    if (!outsideChange_)
        return;
    outsideChange_ = false;
    emit changed();
}

void CodeDocument::takeFileText() {
    discard();
}

void CodeDocument::savedTextChanged(const std::optional<QString> &previous, bool outside) {
    if (const NodePtr n = node(); outside && n && previous == n->json()) {
        // The file read again holds what was saved (the project attached to its folder anew):
        // nobody changed it, and the edits stay as they are.
        updateModified();
        return;
    }
    if (outside)
        setSavedNotice({});
    const bool wasModified = hasText() ? text_ != previous.value_or(QString()) : false;
    if (!wasModified || text_ == savedText()) {
        // Nothing of the user's is at stake: the document shows what the file holds.
        outsideChange_ = false;
        replaceText(savedText());
        updateModified();
        return;
    }
    updateModified();
    if (outside && !outsideChange_) {
        outsideChange_ = true;
        emit outsideChange();
        emit changed();
    }
}

void CodeDocument::typeName(const QString &name) {
    const NodePtr n = node();
    if (!n)
        return;
    const bool begins = !nameBefore_;
    if (begins)
        nameBefore_ = n->name();
    n->setName(name);
    if (begins)
        emit changed();
}

CodeDocument::NameOutcome CodeDocument::commitName(QUndoStack *undo) {
    NameOutcome outcome;
    const NodePtr n = node();
    if (!n)
        return outcome;
    const QString before = nameBefore_.value_or(n->name());
    if (nameBefore_) {
        nameBefore_.reset();
        emit changed();
    }
    const auto refuse = [&](const QString &reason) {
        say(reason);
        n->setName(before);
        outcome.refused = true;
        outcome.reason = reason;
        return outcome;
    };
    say(n->name());
    if (n->canInstall() && n->isJsonFile() && !n->name().endsWith(QLatin1String(".json")))
        n->setName(n->name() + QStringLiteral(".json"));
    const QString name = n->name();
    const QUrl folder = project_.url(n);
    if (n->relPath().endsWith(QLatin1Char('/')) && !folder.isEmpty()) {
        // A new element gets its file.
        if (!names::isSingleFileName(name))
            return refuse(QStringLiteral("not a file name: ") + printable(name));
        // A file of that name is the user's: naming a new element after it must not replace it.
        if (QFileInfo::exists(folder.toLocalFile() + name))
            return refuse(QStringLiteral("file exists already: ") + n->relPath() + name);
        n->setRelPath(n->relPath() + name);
        const QUrl file = project_.url(n);
        say(QStringLiteral("write ") + n->relPath());
        say(file.toString());
        if (hasText()) {
            files::WriteOptions options;
            options.replace = false; // the check above leaves a moment for another program
            QString why;
            const QString text = text_;
            const files::WriteOutcome written =
                files::writeFile(file.toLocalFile(), FileText::encode(text, false), &why, options);
            if (files::inPlace(written)) {
                const std::optional<QString> previous = n->json();
                n->setJson(text);
                savedTextChanged(previous, false);
            }
            if (written != files::WriteOutcome::durable) {
                sayWriteOutcome(written, why);
                outcome.writeFailed = written == files::WriteOutcome::failed;
                outcome.notConfirmed = written == files::WriteOutcome::notConfirmed;
                outcome.reason = why;
            }
        }
        // The file now has this name: a second Return is no rename.
        project_.setFocusedFileName(name);
        project_.announceChange();
        return outcome;
    }
    if (!(project_.focusedFileName() && *project_.focusedFileName() == name)) {
        say(QStringLiteral("rename"));
        QString why;
        if (!renameNode(project_, n, undo, &why)) {
            n->setName(before);
            outcome.refused = true;
            outcome.reason = why;
        }
    }
    return outcome;
}

} // namespace vv
