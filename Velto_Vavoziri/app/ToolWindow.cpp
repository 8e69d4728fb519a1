/*
 * Describes the three tool windows in one static table and builds the window that shows one of
 * them. A caller looks up a Scene by id, has makeContent create the view for that id over the
 * application context, and hands both to the constructor, which puts the view in a margin-free
 * layout of a top-level window that deletes itself on close.
 */
#include "app/ToolWindow.h"

#include "app/AppContext.h"
#include "app/DocumentorView.h"
#include "app/ItemEditor.h"
#include "app/SnapshotsView.h"

#include <QVBoxLayout>

namespace vv {

const std::vector<ToolWindow::Scene> &ToolWindow::scenes() {
    // Built once on first call and kept for the program's life, so the pointers scene() returns
    // stay valid; its order is the order of the window actions.
    static const std::vector<Scene> table = {
        {QStringLiteral("inspector"), QStringLiteral("Velto VR Inspector"), QSize(520, 800),
         WindowPlacement::topTrailing, QKeySequence(Qt::CTRL | Qt::Key_I)},
        {QStringLiteral("documentor"), QStringLiteral("Notiva Documentor"), QSize(480, 600),
         WindowPlacement::centre, QKeySequence(Qt::CTRL | Qt::Key_D)},
        {QStringLiteral("editor"), QStringLiteral("Item Editor"), QSize(480, 600),
         WindowPlacement::topLeading, QKeySequence(Qt::CTRL | Qt::Key_E)},
    };
    return table;
}

const ToolWindow::Scene *ToolWindow::scene(const QString &id) {
    for (const Scene &s : scenes()) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

QWidget *ToolWindow::makeContent(const QString &id, AppContext &context) {
    if (id == QLatin1String("inspector"))
        return new SnapshotsView(context);
    if (id == QLatin1String("documentor"))
        return new DocumentorView(context);
    // Any id but the two above gets an item editor; openWindow calls this only for ids scene()
    // knows.
    return new ItemEditor(context);
}

ToolWindow::ToolWindow(const Scene &scene, QWidget *content)
    : QWidget(nullptr, Qt::Window), scene_(scene), content_(content) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(scene.title);
    setObjectName(scene.id);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    placeWindow(this, scene.size, scene.placement);
}

} // namespace vv
