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

class MarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownView(QWidget *parent = nullptr);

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

    QString markdown_;
    QUrl base_;
};

} // namespace vv
