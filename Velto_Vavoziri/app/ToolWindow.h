#pragma once
// One of the single-instance tool windows: the snapshot inspector, the documentation window and
// the item editor. VavoziriApp opens each by its id. Main thread only.

#include "app/ui/WindowPlacement.h"

#include <QKeySequence>
#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

namespace vv {

class AppContext;

class ToolWindow : public QWidget {
    Q_OBJECT
public:
    struct Scene {
        QString id;
        QString title;
        QSize size;
        WindowPlacement placement;
        QKeySequence shortcut;
    };

    // The tool windows in the order of the window menu.
    static const std::vector<Scene> &scenes();
    static const Scene *scene(const QString &id);

    // A window for the scene, showing `content` (taken over). Deleted when closed, so the next
    // opening starts from a fresh content.
    ToolWindow(const Scene &scene, QWidget *content);

    const QString &id() const { return scene_.id; }
    QWidget *content() const { return content_; }

    // The view a freshly opened tool window shows, over the application context's models.
    static QWidget *makeContent(const QString &id, AppContext &context);

private:
    Scene scene_;
    QWidget *content_;
};

} // namespace vv
