/*
 * Holds the documentation window's Markdown text and carries out its commands. The text starts as
 * the legend and is rebuilt by the Documentor from the current selection on activation and
 * whenever the switch changes, with markdownChanged emitted only when the text differs. Save, PDF
 * export and the suggested PDF path work from the selected project and node, and writing goes
 * through the injected file system, while Copy and Help go through the desktop service. A style
 * change only stores the style and signals it; the text stays as it is.
 */
#include "library/DocumentorModel.h"

#include "library/Sample.h"
#include "platform/desktop/DesktopService.h"
#include "platform/files/FileWriter.h"
#include "workspace/ProjectDocumentation.h"

#include <QDir>

namespace vv {
namespace {

// The selected node's name without its last extension, as the saved documentation names it.
QString stemOf(const NodePtr &node) {
    QString stem = node ? node->name() : QString();
    // Only a dot after the first character cuts the extension, so "a.task.json" becomes "a.task"
    // and ".json" stays whole; a null node gives an empty stem.
    if (const qsizetype dot = stem.lastIndexOf(u'.'); dot > 0)
        stem.truncate(dot);
    // A name from a document: one file name, whatever it holds.
    stem.replace(u'/', u'_');
    return stem;
}

} // namespace

const QString &DocumentorModel::legend() {
    static const QString text = QStringLiteral(
        "\n| Event | Condition | Action |\n|---|---|---|\n> changed state as reaction\n");
    return text;
}

QString DocumentorModel::helpAddress() {
    return documentationPageAddress(QStringLiteral("index.html#event-based-behavior"));
}

DocumentorModel::DocumentorModel(const Selected &selection, desktop::DesktopService &desktop,
                                 files::FileSystem &fs, QObject *parent)
    : QObject(parent), selection_(selection), desktop_(desktop), fs_(fs), markdown_(legend()) {}

void DocumentorModel::setShowItems(bool on) {
    // Returning on an unchanged value avoids both a signal and a rebuild.
    if (on == showItems_)
        return;
    showItems_ = on;
    emit showItemsChanged();
    regenerate();
}

void DocumentorModel::setStyle(const DiagramStyle &style) {
    if (style == style_)
        return;
    style_ = style;
    emit styleChanged();
}

void DocumentorModel::activated() {
    regenerate();
}

void DocumentorModel::regenerate() {
    QString text = generator_.generateMarkdown(showItems_, selection_);
    // Comparing first means an activation that finds the same text emits nothing.
    if (text == markdown_)
        return;
    markdown_ = std::move(text);
    emit markdownChanged();
}

QUrl DocumentorModel::baseUrl() const {
    const ProjectPtr project = selection_.project();
    if (!project || project->localPath().isEmpty())
        return {};
    // The trailing slash makes the URL a folder, so relative links resolve inside docs rather than
    // beside it.
    return QUrl::fromLocalFile(project->localPath() + QStringLiteral("docs/"));
}

DocumentorModel::SaveResult DocumentorModel::save() {
    const ProjectPtr project = selection_.project();
    const NodePtr node = selection_.node();
    if (!project || !node)
        return {SaveResult::nothingSelected, {}};
    QString error;
    // Only a durable write counts as saved; for the other two outcomes the error text is passed
    // on.
    switch (saveDocumentation(*project, markdown_, node, &error, fs_)) {
    case files::WriteOutcome::failed:
        return {SaveResult::failed, error};
    case files::WriteOutcome::notConfirmed:
        return {SaveResult::notConfirmed, error};
    case files::WriteOutcome::durable:
        break;
    }
    return {SaveResult::saved, {}};
}

void DocumentorModel::copy() {
    desktop_.copyText(markdown_);
}

void DocumentorModel::openHelp(Unhandled unhandled) {
    openDocumentationURL(desktop_, helpAddress(), std::move(unhandled));
}

markdown::DocumentLook DocumentorModel::printLook(const QFont &font) const {
    markdown::DocumentLook look;
    look.theme = &markdown::MarkdownTheme::gitHub();
    look.colours = markdown::MarkdownColours::light();
    look.font = font;
    look.base = baseUrl();
    look.quoteBars = false;
    return look;
}

QString DocumentorModel::printTitle() const {
    const NodePtr node = selection_.node();
    return node && !node->relPath().isEmpty() ? node->relPath() : QStringLiteral("Documentation");
}

QString DocumentorModel::suggestedPdfPath() const {
    QString stem = stemOf(selection_.node());
    if (stem.isEmpty())
        stem = QStringLiteral("Documentation");
    const QString name = stem + QStringLiteral(".pdf");
    const ProjectPtr project = selection_.project();
    // The docs folder inside the project is preferred, then the project folder itself, then the
    // home folder when there is no project folder.
    if (project && !project->localPath().isEmpty()) {
        const QString docs = project->localPath() + QStringLiteral("docs");
        if (QDir(docs).exists())
            return docs + u'/' + name;
        return project->localPath() + name;
    }
    return QDir::homePath() + u'/' + name;
}

files::WriteOutcome DocumentorModel::exportPdf(const QString &path, const QFont &font,
                                               QString *error) const {
    const QByteArray pdf = markdown::markdownPdf(markdown_, printLook(font), printTitle(),
                                                 markdown::defaultPageLayout());
    return files::writeFile(path, pdf, error, {}, fs_);
}

} // namespace vv
