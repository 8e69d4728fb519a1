// Markdown on paper: the document laid out on the device's pages, drawn a page after another.
// QTextDocument::print would do the drawing, but it copies the document first (and the copy
// loses the base pictures resolve against) and knows no way to keep a table with what follows.

#include "platform/markdown/MarkdownDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <cmath>
#include <vector>

namespace vv::markdown {
namespace {

int pageOf(double y, double pageHeight) {
    return static_cast<int>(std::floor(y / pageHeight));
}

void collectTables(QTextFrame *frame, std::vector<QTextTable *> &tables) {
    for (QTextFrame *child : frame->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(child))
            tables.push_back(table);
        collectTables(child, tables);
    }
}

} // namespace

QTextBlock lineAfter(const QTextDocument &document, const QTextFrame &frame) {
    // The empty block QTextDocument puts after a table is no line of the text.
    QTextBlock block = document.findBlock(frame.lastPosition() + 1);
    while (block.isValid() && (block.text().isEmpty() || block.layout()->lineCount() == 0))
        block = block.next();
    return block;
}

namespace {

// A table whose next line would stand on the next page starts that page itself. The tables are
// taken in document order, so each move is seen by the tables after it.
void keepTablesWithTheirNextLine(QTextDocument &document) {
    const double pageHeight = document.pageSize().height();
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    std::vector<QTextTable *> tables;
    collectTables(document.rootFrame(), tables);
    for (QTextTable *table : tables) {
        const QTextBlock next = lineAfter(document, *table);
        if (!next.isValid())
            continue;
        const double top = layout->frameBoundingRect(table).top();
        const QTextLine line = next.layout()->lineAt(0);
        const double lineBottom = layout->blockBoundingRect(next).top() + line.y() + line.height();
        const int page = pageOf(top, pageHeight);
        if (pageOf(lineBottom - 0.5, pageHeight) == page)
            continue;
        // At the top of its page already, or taller than a page with its line: nothing gained.
        const bool atPageTop = top - page * pageHeight <= 1.0;
        if (atPageTop || lineBottom - top > pageHeight)
            continue;
        QTextTableFormat format = table->format();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        table->setFormat(format);
    }
}

// The page's share of the text, and its number in the strip below it.
void drawPage(QPainter &painter, QTextDocument &document, int index, const QFont &font) {
    const QSizeF page = document.pageSize();
    const QRectF view(0, index * page.height(), page.width(), page.height());
    painter.save();
    painter.translate(0, -view.top());
    painter.setClipRect(view);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = view;
    // Paper is white whatever the screen's palette says.
    context.palette.setColor(QPalette::Text, Qt::black);
    document.documentLayout()->draw(&painter, context);
    painter.setClipping(false);
    painter.setFont(font);
    const QString number = QString::number(index + 1);
    const QFontMetricsF metrics(font, painter.device());
    painter.drawText(QPointF(page.width() - metrics.horizontalAdvance(number),
                             view.bottom() + 2 * metrics.height() - metrics.descent()),
                     number);
    painter.restore();
}

} // namespace

std::unique_ptr<QTextDocument> paperDocument(const QString &markdown, const DocumentLook &look,
                                             QPagedPaintDevice &device) {
    std::unique_ptr<QTextDocument> document =
        makeDocument(toHtml(markdown, look.theme->htmlOptions(look.quoteBars)), look);
    // Laid out in the device's own units and font metrics, as QTextDocument::print does. The
    // device's margins are the page's: the text has none of its own. The page number takes a
    // strip of two lines at the foot, outside the text's pages.
    document->documentLayout()->setPaintDevice(&device);
    QTextFrameFormat root = document->rootFrame()->frameFormat();
    root.setMargin(0);
    document->rootFrame()->setFrameFormat(root);
    const double footer = 2 * QFontMetricsF(look.font, &device).height();
    document->setPageSize(QSizeF(device.width(), device.height() - footer));
    keepTablesWithTheirNextLine(*document);
    return document;
}

void printMarkdown(QPagedPaintDevice &device, const QString &markdown, const DocumentLook &look) {
    QPainter painter(&device);
    if (!painter.isActive())
        return;
    const std::unique_ptr<QTextDocument> document = paperDocument(markdown, look, device);
    const int pages = document->pageCount();
    for (int index = 0; index < pages; ++index) {
        if (index > 0)
            device.newPage();
        drawPage(painter, *document, index, look.font);
    }
}

QByteArray markdownPdf(const QString &markdown, const DocumentLook &look, const QString &title,
                       const QPageLayout &layout) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(QCoreApplication::applicationName());
        writer.setPageLayout(layout);
        printMarkdown(writer, markdown, look);
    }
    return bytes;
}

QPageLayout defaultPageLayout() {
    const bool letter = QLocale().measurementSystem() == QLocale::ImperialUSSystem;
    return QPageLayout(QPageSize(letter ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
}

} // namespace vv::markdown
