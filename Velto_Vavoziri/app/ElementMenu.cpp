/*
 * Fills a project window's "Add" menu with one action per entry, each calling addElement,
 * addFileElement or toggleRunProcessDialog, and takes file drops on the project tree through an
 * event filter on the tree's viewport. The run-process prompt is built on its first showing and
 * keeps the typed name in dialogField_ between showings; createRunProcess checks that name and
 * either shows the refusal in the prompt or closes it and adds the run folder. A drop goes from
 * eventFilter to handleDrop, then to addDroppedFile for each local file, which picks the image or
 * 3D-model adder by extension. The node an operation returns is selected in the view.
 */
#include "app/ElementMenu.h"

#include "app/AppContext.h"
#include "app/ContentView.h"
#include "app/ProjectTreeModel.h"
#include "app/RecentDocuments.h"
#include "app/ui/Controls.h"
#include "app/ui/Icons.h"
#include "platform/log/Say.h"
#include "platform/paths/FileNames.h"
#include "workspace/ProjectScaffolds.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace vv {
namespace {

// True as soon as one URL is a local file; data with no URLs gives false. Drag enter and move use
// it so only local files are offered to the tree.
bool hasLocalFile(const QMimeData &data) {
    for (const QUrl &url : data.urls())
        if (url.isLocalFile())
            return true;
    return false;
}

// Builds the dialog's filter from the formats this Qt build can read, so only loadable images are
// listed: formats "png" and "jpg" give "Images (*.png *.jpg)".
QString imageFilter() {
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return QStringLiteral("Images (") + patterns.join(u' ') + u')';
}

// Starts in the project's folder: the files it copies usually lie there or near.
QUrl chooseInDialog(FileKind kind, const QString &folder) {
    // Any kind other than FileKind::model gets the image title and filter.
    const bool model = kind == FileKind::model;
    // A project with no local path (empty folder) starts the dialog in the recent documents' last
    // folder instead; a cancelled dialog gives an empty QUrl.
    return QFileDialog::getOpenFileUrl(
        QApplication::activeWindow(),
        model ? QStringLiteral("Add 3D Model") : QStringLiteral("Add Image"),
        QUrl::fromLocalFile(folder.isEmpty() ? recentDocuments::lastFolder() : folder),
        model ? QStringLiteral("3D models (*.usdz *.glb *.gltf)") : imageFilter());
}

} // namespace

// The view is the QObject parent, so the menu and its connections are destroyed with the view.
ElementMenu::ElementMenu(ContentView *view, QUndoStack *undo)
    : QObject(view), view_(view), undo_(undo) {
    QMenu *menu = view->addMenu();
    // One menu entry: its label, the name of its icon, and what choosing it runs.
    struct Entry {
        const char *label;
        const char *icon;
        std::function<void()> run;
    };
    const Entry entries[] = {
        {"Action", "play.rectangle", [this] { addElement(&vv::addAction); }},
        {"Service", "gearshape", [this] { addElement(&vv::addService); }},
        {"Catalog", "list.bullet.rectangle.portrait", [this] { addElement(&vv::addCatalog); }},
        {"Detector", "eye", [this] { addElement(&vv::addDetector); }},
        {"Curation", "doc.richtext", [this] { addElement(&vv::addCuration); }},
        {"Workflow", "puzzlepiece.extension", [this] { addElement(&vv::addWorkflow); }},
        {"Run Proc...", "figure.run.circle", [this] { toggleRunProcessDialog(); }},
        {"3D Model...", "cube", [this] { addFileElement(&vv::add3DModel); }},
        {"Image...", "photo", [this] { addFileElement(&vv::addImage); }},
    };
    for (const Entry &entry : entries) {
        QAction *action = menu->addAction(icon(QString::fromLatin1(entry.icon)),
                                          QString::fromLatin1(entry.label));
        // The menu is the connection's context, so an action can no longer call into a destroyed
        // menu.
        connect(action, &QAction::triggered, this, entry.run);
    }
    QTreeView *tree = view->tree();
    // Both the tree and its viewport must accept drops; an item view receives drag events on its
    // viewport, which is why the filter is installed there and not on the tree.
    tree->setAcceptDrops(true);
    tree->viewport()->setAcceptDrops(true);
    tree->viewport()->installEventFilter(this);
}

void ElementMenu::addElement(Adder add) {
    // view_ is a QPointer and reads null once the view is destroyed; then nothing is added.
    if (!view_)
        return;
    const NodePtr node = add(*view_->project(), undo_);
    view_->selectNode(node);
}

void ElementMenu::addFileElement(FileAdder add) {
    if (!view_)
        return;
    // The context's chooser is used when it is set; otherwise a file dialog that starts in the
    // project's folder.
    const FileChooser &chooser = view_->context().chooseFile;
    Project &project = *view_->project();
    // The folder is copied into the lambda, so the fallback chooser holds no reference to the
    // project.
    const FileChooser inDialog = [folder = project.localPath()](FileKind kind) {
        return chooseInDialog(kind, folder);
    };
    // No URL and no row are given, so the file comes from the chooser rather than from a drop.
    const NodePtr node = add(project, QUrl(), nullptr, undo_, chooser ? chooser : inDialog);
    view_->selectNode(node);
}

// Built once, as a modal child of the view, on the first showing; later showings reuse it.
void ElementMenu::makeDialog() {
    dialog_ = new QDialog(view_);
    dialog_->setWindowTitle(QStringLiteral("Create Run Process"));
    dialog_->setModal(true);
    auto *layout = new QVBoxLayout(dialog_);
    layout->addWidget(new QLabel(QStringLiteral("Enter process name.")));
    nameField_ = new QLineEdit;
    nameField_->setPlaceholderText(QStringLiteral("Name"));
    nameField_->setAccessibleName(QStringLiteral("Name"));
    // Every edit is kept in dialogField_, so reopening the prompt shows the last text, and any
    // edit hides an earlier refusal.
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        dialogField_ = text;
        refusal_->hide();
    });
    layout->addWidget(nameField_);
    refusal_ = new QLabel;
    refusal_->setObjectName(QStringLiteral("refusal"));
    refusal_->setTextFormat(Qt::PlainText);
    wrapWithinPane(refusal_);
    refusal_->setForegroundRole(QPalette::BrightText);
    QPalette red = refusal_->palette();
    red.setColor(QPalette::BrightText, QColor(0xC0, 0x1C, 0x28));
    refusal_->setPalette(red);
    refusal_->hide();
    layout->addWidget(refusal_);
    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton *create =
        buttons->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    create->setObjectName(QStringLiteral("create"));
    layout->addWidget(buttons);
    // Return creates: the button is the dialog's default once it is in the dialog, and only the
    // field's Return is taken (a button's own autoDefault must not win it over).
    cancel->setAutoDefault(false);
    create->setAutoDefault(false);
    create->setDefault(true);
    // The title bar shows the whole title.
    dialog_->setMinimumWidth(
        std::max(320, dialog_->fontMetrics().horizontalAdvance(dialog_->windowTitle()) * 2 + 120));
    // Accepted goes to createRunProcess, which may keep the prompt open; the buttons' rejected
    // only hides it.
    connect(buttons, &QDialogButtonBox::accepted, this, &ElementMenu::createRunProcess);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { setShowingDialog(false); });
    // Closing the window of the prompt counts as Cancel.
    connect(dialog_, &QDialog::rejected, this, [this] {
        // The check skips the call when the prompt is already marked as closed.
        if (showingDialog_)
            setShowingDialog(false);
    });
}

// Showing restores the kept name, selects all of it so typing replaces it, and hides a refusal
// left from before; hiding touches the dialog only when it was ever built.
void ElementMenu::setShowingDialog(bool on) {
    showingDialog_ = on;
    if (on) {
        if (!dialog_)
            makeDialog();
        nameField_->setText(dialogField_);
        refusal_->hide();
        nameField_->selectAll();
        nameField_->setFocus();
        dialog_->show();
    } else if (dialog_) {
        dialog_->hide();
    }
}

void ElementMenu::toggleRunProcessDialog() {
    setShowingDialog(!showingDialog_);
}

void ElementMenu::createRunProcess() {
    // A refused name is said where the user typed it, and the prompt stays for another.
    if (!names::isRunName(dialogField_)) {
        // The log line takes at most 100 characters of the name, passed through printable.
        say(QStringLiteral("not a valid run process name: ") + printable(dialogField_.left(100)));
        if (refusal_) {
            // An empty name and a refused name get different messages; the refused name is quoted
            // cut to 64 characters.
            refusal_->setText(
                dialogField_.isEmpty()
                    ? QStringLiteral("Enter a name: 1 to 64 letters, digits, “.”, “_” or “-”.")
                    : QStringLiteral("“%1” is not a process name: use 1 to 64 letters, digits, "
                                     "“.”, “_” or “-”.")
                          .arg(dialogField_.left(64)));
            refusal_->show();
            nameField_->setFocus();
        }
        return;
    }
    // The prompt closes before the folder is added; the name stays in dialogField_ for the next
    // showing.
    setShowingDialog(false);
    if (view_)
        addRunFolder(*view_->project(), dialogField_, nullptr, view_->context().fileSystem());
}

// True when at least one URL is a local file, even if none of them has an extension that adds a
// node.
bool ElementMenu::handleDrop(const QMimeData &data, const NodePtr &row) {
    bool any = false;
    const QList<QUrl> urls = data.urls();
    // Data without URLs is not taken; its formats are logged.
    if (urls.isEmpty()) {
        say("oha");
        say(QStringLiteral("dropped data of types: ") + data.formats().join(QStringLiteral(", ")));
        return false;
    }
    for (const QUrl &url : urls) {
        // A URL that is not a local file is logged and skipped, and the rest are still handled.
        if (!url.isLocalFile()) {
            say("oha");
            say(url.toDisplayString());
            continue;
        }
        any = true;
        addDroppedFile(url, row);
    }
    return any;
}

void ElementMenu::addDroppedFile(const QUrl &url, const NodePtr &row) {
    if (url.isEmpty() || !view_)
        return;
    say(row ? row->name() : QString());
    say(QStringLiteral("url: ") + url.toString());
    // The suffix is lowered, so "PHOTO.JPG" and "photo.jpg" both give "jpg"; any extension other
    // than the six listed adds nothing, and nothing is selected.
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    NodePtr node;
    const ProjectPtr &project = view_->project();
    if (extension == u"jpg" || extension == u"jpeg" || extension == u"png")
        node = addImage(*project, url, row, undo_);
    else if (extension == u"usdz" || extension == u"gltf" || extension == u"glb")
        node = add3DModel(*project, url, row, undo_);
    if (node)
        view_->selectNode(node);
}

// The drag and drop code treats a null result, or a view already gone, as no row under the
// pointer.
NodePtr ElementMenu::rowAt(const QPoint &viewportPos) const {
    if (!view_)
        return nullptr;
    return view_->treeModel()->node(view_->tree()->indexAt(viewportPos));
}

bool ElementMenu::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Rows take files; the empty space below them takes nothing.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const bool accept = drag->mimeData() && hasLocalFile(*drag->mimeData()) &&
                            rowAt(drag->position().toPoint());
        if (accept)
            drag->acceptProposedAction();
        else
            drag->ignore();
        // Returning true keeps these events from the tree's own drag handling.
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // The row under the drop point is looked up again; a drop below the rows is ignored
        // without looking at its data.
        const NodePtr row = rowAt(drop->position().toPoint());
        if (row && drop->mimeData() && handleDrop(*drop->mimeData(), row))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        // All other events reach the viewport as usual.
        return QObject::eventFilter(watched, event);
    }
}

} // namespace vv
