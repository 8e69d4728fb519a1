#pragma once
// The read-only Markdown preview of the code view: GitHub-flavoured Markdown (tables, task lists,
// strike-through, autolinks) rendered to HTML and shown in a GitHub-like style. Relative images
// resolve against a base URL (the project's docs folder). Links open in the browser only when they
// are http or https addresses; a link to a local file is never opened or run.
//
// Threads: main thread only; toHtml any thread.

#include <QString>
#include <QTextBrowser>
#include <QUrl>

namespace vv {

namespace desktop {
class DesktopService;
}

class MarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    // Web links go to `desktop` (the application context's), which outlives the view.
    explicit MarkdownView(desktop::DesktopService &desktop, QWidget *parent = nullptr);

    // Renders `markdown`; `base` (may be empty) resolves relative references.
    void setMarkdown(const QString &markdown, const QUrl &base);
    const QString &markdown() const { return markdown_; }
    // Dark: white text on black, else black on white.
    void setDark(bool dark);

    // The HTML body for a Markdown text. Any thread.
    static QString toHtml(const QString &markdown);

private:
    void linkClicked(const QUrl &url);
    void render();

    desktop::DesktopService &desktop_;
    QString markdown_;
    QUrl base_;
};

} // namespace vv
