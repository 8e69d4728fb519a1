#pragma once
// A read-only view of rendered Markdown (see platform/markdown): the code view's preview of
// documentation files and the documentation window. Relative pictures and links resolve against
// a base URL (the project's docs folder). Links open in the browser only when they are http or
// https addresses; a link to a local file is never opened or run.
//
// A long text shows its start at once and the whole a moment later (MarkdownLoader); the place
// the reader scrolled to is kept when the text or its look changes. In a look whose code blocks
// scroll (the compact one), each block scrolls sideways by itself (ScrollingCode.h): with a
// sideways wheel, Shift and the wheel, or a drag.
//
// Threads: main thread only.

#include "platform/markdown/MarkdownTheme.h"

#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <memory>
#include <optional>

class QTextDocument;

namespace vv {

namespace desktop {
class DesktopService;
}
namespace markdown {
class MarkdownLoader;
}
class ScrollingCode;

class MarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    // Web links go to `desktop` (the application context's), which outlives the view.
    explicit MarkdownView(desktop::DesktopService &desktop, QWidget *parent = nullptr);

    // Renders `markdown`; `base` (may be empty) resolves relative references.
    void setMarkdown(const QString &markdown, const QUrl &base);
    const QString &markdown() const { return markdown_; }
    const QUrl &base() const { return base_; }
    // Dark: light text on black, else dark text on white.
    void setDark(bool dark);
    bool isDark() const { return dark_; }
    // GitHub's look unless set otherwise.
    void setTheme(const markdown::MarkdownTheme &theme);
    const markdown::MarkdownTheme &theme() const { return *theme_; }

    // The whole of the last text is not shown yet.
    bool isLoading() const;
    // The code blocks of the shown document, in a look whose code blocks scroll.
    ScrollingCode &scrollingCode() const { return *code_; }

signals:
    // The whole of the last text is shown.
    void loaded();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The scrolling code block under a point of the viewport, or -1.
    int codeBlockAt(QPointF viewportPoint);
    void linkClicked(const QUrl &url);
    void render();
    void showDocument(std::unique_ptr<QTextDocument> document);
    void restoreScroll();

    desktop::DesktopService &desktop_;
    QString markdown_;
    QUrl base_;
    bool dark_ = false;
    const markdown::MarkdownTheme *theme_ = &markdown::MarkdownTheme::gitHub();
    markdown::MarkdownLoader *loader_ = nullptr;
    ScrollingCode *code_ = nullptr;
    // The code block being dragged sideways, and where the pointer was.
    int draggedCode_ = -1;
    double dragX_ = 0;
    // Where the reader was before the text was shown anew, until the new text reaches that far.
    std::optional<int> wantedScroll_;
};

} // namespace vv
