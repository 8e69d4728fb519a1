#pragma once
// Rendered Markdown as a QTextDocument: for a view (MarkdownLoader) and for paper (print, PDF).
//
// A long document (the pattern documentation of an action with thousands of tasks) takes
// QTextDocument far longer to read in than a window may stand still. The loader therefore shows
// the first blocks at once and reads the whole text into a second document on a pool thread,
// which then takes the first one's place; the view lays it out in steps of its own.

#include "platform/markdown/MarkdownHtml.h"
#include "platform/markdown/MarkdownTheme.h"

#include <QByteArray>
#include <QFont>
#include <QObject>
#include <QPageLayout>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>

class QPagedPaintDevice;
class QTextBlock;
class QTextDocument;
class QTextFrame;

namespace vv::markdown {

// How a text is shown: theme, colours, base font and the address relative pictures and links
// resolve against (a file URL made with QUrl::fromLocalFile for a folder, so that blanks, "#" and
// "?" in its name stay part of the path).
struct DocumentLook {
    const MarkdownTheme *theme = &MarkdownTheme::gitHub();
    MarkdownColours colours = MarkdownColours::light();
    QFont font;
    QUrl base;
    bool quoteBars = true;
};

// Font, style sheet and base address of `look` into `document`.
void applyLook(QTextDocument &document, const DocumentLook &look);
// A document holding `html` (MarkdownHtml.h) in `look`. Any thread; the document belongs to it.
std::unique_ptr<QTextDocument> makeDocument(const QString &html, const DocumentLook &look);

// Fills a view's documents. Main thread.
class MarkdownLoader : public QObject {
    Q_OBJECT
public:
    // Receives each document to show, in order; `whole` is false for the start of a long text,
    // which a whole document follows unless a newer load came first.
    using Show = std::function<void(std::unique_ptr<QTextDocument> document, bool whole)>;

    // Pieces of HTML: the first one is what appears without a wait.
    static constexpr qsizetype firstPieceSize = 12000;

    explicit MarkdownLoader(Show show, QObject *parent = nullptr);
    ~MarkdownLoader() override;

    // Shows `markdown`: a short text whole at once, a longer one its start at once and the whole
    // once it is built. A load replaces every earlier one still on its way.
    void load(const QString &markdown, const DocumentLook &look);
    // A whole document is still being built.
    bool isLoading() const { return loading_; }

signals:
    // The whole text of the last load is shown.
    void loaded();

private:
    Show show_;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
};

// The text laid out for `device`, on pages of the device's size less a strip at the foot for
// the page number. Pictures resolve as on screen (against the look's base). A table is kept on one
// page with the first line after it: a task's row goes over to the next page with its effect.
std::unique_ptr<QTextDocument> paperDocument(const QString &markdown, const DocumentLook &look,
                                             QPagedPaintDevice &device);
// The first block after `frame` that holds text (invalid when there is none).
QTextBlock lineAfter(const QTextDocument &document, const QTextFrame &frame);
// The text on paper, a page after another as the device's page layout gives them, each page
// numbered at its foot. The look's colours should be light: paper is white.
void printMarkdown(QPagedPaintDevice &device, const QString &markdown, const DocumentLook &look);
// The bytes of a PDF file of the text on pages of `layout`, with `title` as its title.
QByteArray markdownPdf(const QString &markdown, const DocumentLook &look, const QString &title,
                       const QPageLayout &layout);
// The page layout of paper printouts when nothing else is chosen: A4 portrait with 15 mm margins.
QPageLayout defaultPageLayout();

} // namespace vv::markdown
