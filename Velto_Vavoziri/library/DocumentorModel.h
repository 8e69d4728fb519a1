#pragma once
// What the documentation window shows and does, apart from the window: the pattern documentation
// of the selected element (made by a Documentor), the "Show items" switch, the chosen style, and
// Save, Copy, Help and the printed or exported text. The window (app/DocumentorView) shows the
// state and hands the user's doings over.
//
// The text stays the legend until the window is first activated. It is made anew each time the
// window is activated and each time the switch changes; choosing a style changes only the look.
//
// Threads: main thread only.

#include "library/DiagramStyle.h"
#include "library/Documentor.h"
#include "platform/files/FileWriter.h"
#include "platform/markdown/MarkdownDocument.h"
#include "workspace/HandOffs.h"
#include "workspace/Selected.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace vv {

namespace desktop {
class DesktopService;
}

class DocumentorModel : public QObject {
    Q_OBJECT
public:
    // An empty Event | Condition | Action table and one quoted line.
    static const QString &legend();
    // The notation's page on event-based behaviour, on the documentation site.
    static QString helpAddress();

    // Documents what `selection` holds at each activation; Copy and Help go to `desktop`; Save
    // and "Export PDF…" write through `fs`. All outlive the model (the application context's).
    DocumentorModel(const Selected &selection, desktop::DesktopService &desktop,
                    files::FileSystem &fs = files::systemFileSystem(), QObject *parent = nullptr);

    bool showItems() const { return showItems_; }
    // Makes the text anew when the switch changes.
    void setShowItems(bool on);
    const DiagramStyle &style() const { return style_; }
    void setStyle(const DiagramStyle &style);
    const QString &markdown() const { return markdown_; }

    // The window became the active one: the text of the selection now.
    void activated();

    // Where pictures and links of the text resolve: the selected project's docs folder (a file
    // URL, so any folder name works); empty without a project folder.
    QUrl baseUrl() const;

    // Writes the text as docs/<name of the selected node without extension>.md of the selected
    // project. Nothing happens without a selected project and node.
    struct SaveResult {
        enum { nothingSelected, saved, notConfirmed, failed } outcome;
        QString error; // why it failed, or why the durability is not confirmed
    };
    SaveResult save();
    // Puts the text on the clipboard (through the desktop service).
    void copy();
    // Opens helpAddress() in the browser; `unhandled` learns it when no program took it.
    void openHelp(Unhandled unhandled = {});

    // How the text goes on paper: GitHub's look in light colours, block quotes indented.
    markdown::DocumentLook printLook(const QFont &font) const;
    // The title of a printout: the selected node's path, else "Documentation".
    QString printTitle() const;
    // Where an exported PDF goes unless the user says otherwise: docs/<name>.pdf of the selected
    // project, else <name>.pdf in the home folder.
    QString suggestedPdfPath() const;
    // Writes the text as a PDF file (through the durable writer: an old file stays until the new
    // one is whole). Failed, or notConfirmed (written, its durability not confirmed), with the
    // reason in `error`.
    files::WriteOutcome exportPdf(const QString &path, const QFont &font,
                                  QString *error = nullptr) const;

signals:
    void markdownChanged();
    void styleChanged();
    void showItemsChanged();

private:
    void regenerate();

    const Selected &selection_;
    desktop::DesktopService &desktop_;
    files::FileSystem &fs_;
    Documentor generator_;
    bool showItems_ = true;
    DiagramStyle style_ = DiagramStyle::compact();
    QString markdown_;
};

} // namespace vv
