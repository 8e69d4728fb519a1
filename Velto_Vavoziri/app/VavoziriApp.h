#pragma once
// The application: one window per open project document, the settings window and the three tool
// windows (the snapshot inspector "inspector", the documentation window "documentor" and the item
// editor "editor"), each of which exists at most once and is opened by its id, its shortcut or
// the window menu. Prints a line whenever the application's state changes. It holds the
// application context main made and hands it to its windows.
//
// Threads: main thread only.

#include <memory>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;
class QWidget;

namespace vv {

class AppContext;
class DocumentWindow;
class SettingsView;
class ToolWindow;
class VavoziriDocument;

class VavoziriApp : public QObject {
    Q_OBJECT
public:
    // `context` outlives the application object.
    explicit VavoziriApp(AppContext &context);
    ~VavoziriApp() override;

    AppContext &context() const { return context_; }

    // Opens the given documents; a new document when none could be opened.
    void start(const QStringList &files);

    DocumentWindow *newDocument();
    // Opens the document at `path` in a window of its own, or brings its window forward when it is
    // already open. A file that cannot be read is reported and opens nothing (null).
    DocumentWindow *openDocument(const QString &path);
    // Asks for a project document and opens it.
    void chooseAndOpenDocument(QWidget *parent);
    QList<DocumentWindow *> documentWindows() const;

    // Opens (or brings forward) the tool window with the id "inspector", "documentor" or
    // "editor"; null for an unknown id.
    ToolWindow *openWindow(const QString &id);
    ToolWindow *toolWindow(const QString &id) const;
    SettingsView *showSettings();
    SettingsView *settingsWindow() const;

    // The actions "Settings…" and one per tool window, with their shortcuts, owned by `window`
    // and active while it is.
    QList<QAction *> makeWindowActions(QWidget *window);

    // Asks every document window whether it may close (each may ask to save) and stops at the
    // first the user keeps open. Then announces willTerminate and closes all windows, which ends
    // the application.
    bool quit();

signals:
    // The application is about to end: every document agreed to close, no window has closed yet.
    void willTerminate();

private:
    DocumentWindow *addWindow(std::unique_ptr<VavoziriDocument> document);
    void showError(const QString &text, const QString &detail);

    AppContext &context_;
    QList<QPointer<DocumentWindow>> documents_;
    QHash<QString, QPointer<ToolWindow>> tools_;
    QPointer<SettingsView> settings_;
    int untitledCount_ = 0;
    // Errors met while start() opens the documents it was given: shown once a window exists,
    // in front of it, rather than behind the window that opens after them.
    bool starting_ = false;
    // The start-up mark watches the first window only (FirstExposure.h).
    bool firstWindowMade_ = false;
    QList<std::pair<QString, QString>> startErrors_;
};

} // namespace vv
