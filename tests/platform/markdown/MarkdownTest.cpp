// Markdown into QTextDocument: what the HTML says, what the themes make of it, the loader that
// shows long texts in two steps, paper.

#include "platform/markdown/MarkdownDocument.h"
#include "platform/markdown/MarkdownHtml.h"
#include "platform/markdown/MarkdownTheme.h"
#include "support/PdfPages.h"
#include "support/TestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPdfWriter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <vector>

using namespace vv::markdown;

namespace {

// A pattern document of `tasks` one-row tables, each with its effect quoted below.
QString taskTables(int tasks) {
    // Each pass appends a table whose only row is its header, then a quote line reading Step i.
    // The line holding a single blank ends the quote, so the next table does not start inside it.
    QString text = QStringLiteral("# actions/long.json\n\n## Tasks \n\n");
    for (int i = 0; i < tasks; ++i)
        text += QStringLiteral(" | on:tap |  &rarr;  | do:say |\n |---|---|---|\n"
                               "> \"Step %1\" 🗣\n \n")
                    .arg(i);
    return text;
}

// Only the point size is set, so each theme size read back below is a multiple of this number:
// with 12 points, 24 is twice the base.
QFont baseFont(double points) {
    QFont font;
    font.setPointSizeF(points);
    return font;
}

std::vector<QTextTable *> tables(QTextDocument &document) {
    std::vector<QTextTable *> found;
    // Each child frame is checked and then recursed into, so tables inside other tables or frames
    // are found too. Parents come before their children, in the order childFrames gives them.
    std::function<void(QTextFrame *)> walk = [&](QTextFrame *frame) {
        for (QTextFrame *child : frame->childFrames()) {
            if (auto *table = qobject_cast<QTextTable *>(child))
                found.push_back(table);
            walk(child);
        }
    };
    walk(document.rootFrame());
    return found;
}

// Returns the first block in document order whose text begins with the prefix, or an invalid
// default block when none does.
QTextBlock blockStarting(QTextDocument &document, const QString &text) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text().startsWith(text))
            return block;
    }
    return {};
}

QTextCharFormat charFormatOf(const QTextBlock &block) {
    // Only the first fragment counts: a block that opens with differently formatted text reports
    // that format, not the format of the rest of the block.
    return block.begin().fragment().charFormat();
}

} // namespace

// Each case is turned into HTML and searched for parts that must and must not appear. Task boxes
// become the characters U+2611 and U+2610 rather than input elements. With bars on, a quote
// becomes a one-cell table of class quote. Raw script tags come out escaped.
TEST(MarkdownHtml, GithubExtensionsInWhatQTextDocumentDraws) {
    struct Case {
        const char *name;
        QString markdown;
        bool quoteBars;
        QStringList has;
        QStringList hasNot;
    } cases[] = {
        {"table", "| a | b |\n|---|---|\n| 1 | 2 |\n", true, {"<table>", "<th>a</th>"}, {}},
        {"strikethrough", "~~gone~~\n", true, {"<del>gone</del>"}, {}},
        {"autolink",
         "see https://example.org now\n",
         true,
         {"<a href=\"https://example.org\">"},
         {}},
        {"task list", "- [x] done\n- [ ] open\n", true, {"\u2611 done", "\u2610 open"}, {"<input"}},
        {"quote with bar",
         "> said\n",
         true,
         {"<table class=\"quote\"", "<td class=\"quote\">", "</td></tr></table>"},
         {"blockquote"}},
        {"quote without bar", "> said\n", false, {"<blockquote>"}, {"class=\"quote\""}},
        {"tag filter", "<script>x()</script>\n", true, {"&lt;script>"}, {"<script>"}},
    };
    for (const Case &c : cases) {
        // The options are built from the case's quote-bar flag alone.
        const QString html = toHtml(c.markdown, {c.quoteBars});
        for (const QString &part : c.has)
            EXPECT_TRUE(html.contains(part)) << c.name << ": " << html.toStdString();
        for (const QString &part : c.hasNot)
            EXPECT_FALSE(html.contains(part)) << c.name << ": " << html.toStdString();
    }
}

TEST(MarkdownHtml, PiecesAreWholeBlocksAndJoinToTheWholeText) {
    const QString markdown = taskTables(200) + QStringLiteral("\n> a\n>> b\n\n```\ncode\n```\n");
    // The first piece must reach at least 3000 characters and each later one at least 5000, apart
    // from the last, which takes what is left. 200 task tables plus the closing nested quote and
    // code block make more than three pieces.
    const std::vector<QString> pieces = toHtmlPieces(markdown, {}, 3000, 5000);
    ASSERT_GT(pieces.size(), 3u);
    QString joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        if (i + 1 < pieces.size()) {
            EXPECT_GE(piece.size(), i == 0 ? 3000 : 5000) << i;
        }
        // Equal numbers of table openings and closings mean no table is cut between two pieces,
        // including the tables that quote bars turn into.
        EXPECT_EQ(piece.count(QStringLiteral("<table")), piece.count(QStringLiteral("</table>")))
            << i;
        joined += piece;
    }
    // Joined, the pieces equal one whole conversion with default options, so splitting neither
    // drops nor adds any text.
    EXPECT_EQ(joined, toHtml(markdown));
    // Empty input yields one empty piece rather than none.
    EXPECT_EQ(toHtmlPieces(QString(), {}, 10, 10), std::vector<QString>{QString()});
}

// The style sheets only count as far as QTextDocument follows them: read back what it made.
TEST(MarkdownTheme, CompactSizesHeadingsParagraphsCellsAndQuotes) {
    DocumentLook look;
    look.theme = &MarkdownTheme::compact();
    look.font = baseFont(12);
    const auto document = makeDocument(
        toHtml("# One\n\n###### Six\n\nText `code`\n\n| head | more |\n|---|---|\n| 1 | 2 |\n\n"
               "> quoted\n"),
        look);

    const QTextBlock one = blockStarting(*document, QStringLiteral("One"));
    // 24 is twice the 12-point base.
    EXPECT_DOUBLE_EQ(charFormatOf(one).fontPointSize(), 24.0);
    EXPECT_EQ(charFormatOf(one).fontWeight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(one.blockFormat().topMargin(), 24.0); // 1.5 rem of 16 px
    // 8.04 is 0.67 of the 12-point base.
    EXPECT_DOUBLE_EQ(charFormatOf(blockStarting(*document, QStringLiteral("Six"))).fontPointSize(),
                     8.04);

    const QTextBlock text = blockStarting(*document, QStringLiteral("Text"));
    // Paragraph spacing sits below the paragraph only: 0 above, 16 below.
    EXPECT_DOUBLE_EQ(text.blockFormat().topMargin(), 0.0);
    EXPECT_DOUBLE_EQ(text.blockFormat().bottomMargin(), 16.0);
    // Running text keeps the base font; only code is smaller and monospaced.
    EXPECT_FALSE(charFormatOf(text).hasProperty(QTextFormat::FontPointSize));
    // Walks the paragraph's fragments to find the run formatted as inline code.
    for (auto it = text.begin(); !it.atEnd(); ++it) {
        if (it.fragment().text() == QLatin1String("code")) {
            // 11.28 is 0.94 of the 12-point base; the tolerance allows for rounding.
            EXPECT_NEAR(it.fragment().charFormat().fontPointSize(), 11.28, 0.01);
            EXPECT_TRUE(it.fragment().charFormat().fontFamilies().toStringList().contains(
                QStringLiteral("monospace")));
        }
    }

    const std::vector<QTextTable *> found = tables(*document);
    // There are two tables: the data table, and the quote below it, which is drawn as a one-cell
    // table. The data table comes first in the document.
    ASSERT_EQ(found.size(), 2u);
    QTextTable *table = found[0];
    const QTextTableCellFormat head = table->cellAt(0, 0).format().toTableCellFormat();
    // The header row is demi-bold and the body row is not.
    EXPECT_EQ(table->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(), QFont::DemiBold);
    EXPECT_NE(table->cellAt(1, 0).firstCursorPosition().charFormat().fontWeight(), QFont::DemiBold);
    // QTextDocument keeps whole pixels.
    EXPECT_NEAR(head.leftPadding(), 0.72 * 16, 0.5);
    // The expected paddings are 11.52 and 5.6 pixels; the whole-pixel values within 0.5 of them
    // are 12 and 6.
    EXPECT_NEAR(head.topPadding(), 0.35 * 16, 0.5);
}

TEST(MarkdownTheme, BothThemesDrawTheQuoteBarInTheirColours) {
    // Every theme, with both colour sets, must give the quote's single cell a 4-pixel left border
    // in the quote-bar colour, no right border, and 16 pixels of padding on each side.
    for (const MarkdownTheme *theme : {&MarkdownTheme::compact(), &MarkdownTheme::gitHub()}) {
        for (const MarkdownColours &colours : {MarkdownColours::light(), MarkdownColours::dark()}) {
            DocumentLook look;
            look.theme = theme;
            look.colours = colours;
            const auto document = makeDocument(toHtml("> quoted\n"), look);
            const std::vector<QTextTable *> found = tables(*document);
            ASSERT_EQ(found.size(), 1u);
            const QTextTableCellFormat cell = found[0]->cellAt(0, 0).format().toTableCellFormat();
            EXPECT_DOUBLE_EQ(cell.leftBorder(), 4.0);
            EXPECT_EQ(cell.leftBorderBrush().color(), colours.quoteBar);
            EXPECT_DOUBLE_EQ(cell.rightBorder(), 0.0);
            EXPECT_NEAR(cell.leftPadding(), 16.0, 0.01);
            EXPECT_NEAR(cell.rightPadding(), 16.0, 0.01);
        }
    }
}

TEST(MarkdownTheme, ColoursFollowThePalette) {
    // A white palette reads as light and a dark grey one as dark; the fixed sets use pure black
    // and pure white backgrounds.
    EXPECT_FALSE(MarkdownColours::forPalette(QPalette(Qt::white)).isDark);
    EXPECT_TRUE(MarkdownColours::forPalette(QPalette(QColor(30, 30, 30))).isDark);
    EXPECT_EQ(MarkdownColours::dark().background, QColor(Qt::black));
    EXPECT_EQ(MarkdownColours::light().background, QColor(Qt::white));
}

TEST(MarkdownLoader, AShortTextAppearsWholeAtOnce) {
    std::vector<std::pair<QString, bool>> shown;
    // The callback receives each document the loader finishes, and whole tells a complete document
    // from a first part.
    MarkdownLoader loader([&](std::unique_ptr<QTextDocument> document, bool whole) {
        shown.emplace_back(document->toPlainText(), whole);
    });
    int loaded = 0;
    QObject::connect(&loader, &MarkdownLoader::loaded, [&] { ++loaded; });
    DocumentLook compact;
    compact.theme = &MarkdownTheme::compact();
    // A short text is converted inside load itself: by the time load returns, the whole document
    // has been shown once and loaded has fired once.
    loader.load(QStringLiteral("# Hi\n\nthere\n"), compact);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].second);
    // The heading and the paragraph come out as separate lines of plain text.
    EXPECT_TRUE(shown[0].first.startsWith(QStringLiteral("Hi\nthere")));
    EXPECT_EQ(loaded, 1);
    EXPECT_FALSE(loader.isLoading());
}

TEST(MarkdownLoader, ALongTextShowsItsStartThenTheWhole) {
    const QString markdown = taskTables(600);
    std::vector<std::pair<QString, bool>> shown;
    MarkdownLoader loader([&](std::unique_ptr<QTextDocument> document, bool whole) {
        shown.emplace_back(document->toPlainText(), whole);
    });
    // With 600 tasks, load shows only a first part before returning and leaves the rest to be
    // built in the background.
    loader.load(markdown, {});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].second);
    EXPECT_TRUE(shown[0].first.startsWith(QStringLiteral("actions/long.json")));
    // Step 599 is the last task, so the first part stops before the end.
    EXPECT_FALSE(shown[0].first.contains(QStringLiteral("Step 599")));
    EXPECT_TRUE(loader.isLoading());

    // Waits for the second delivery, the whole document built in the background.
    ASSERT_TRUE(vv::test::waitUntil([&] { return shown.size() == 2; }));
    EXPECT_TRUE(shown[1].second);
    // The default look is GitHub's, with its rules under the top headings.
    EXPECT_EQ(shown[1].first,
              makeDocument(toHtml(markdown, MarkdownTheme::gitHub().htmlOptions(true)), {})
                  ->toPlainText());
    EXPECT_FALSE(loader.isLoading());
}

TEST(MarkdownLoader, ANewerLoadWinsOverOneStillOnItsWay) {
    std::vector<QString> wholes;
    MarkdownLoader loader([&](std::unique_ptr<QTextDocument> document, bool whole) {
        if (whole)
            wholes.push_back(document->toPlainText());
    });
    int loaded = 0;
    QObject::connect(&loader, &MarkdownLoader::loaded, [&] { ++loaded; });
    loader.load(taskTables(600), {});
    // The second load starts before the first has finished. Its text has one more task, so Step
    // 600 marks the newer document.
    loader.load(taskTables(601), {});
    // Both documents are built; whatever order they come in, only the newer one is shown.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(vv::test::waitUntil([&] { return loaded == 1; }));
    // Running events once more lets through any delivery still queued for the older load, so a
    // count of one whole document shows that the older one was dropped.
    QCoreApplication::processEvents();
    ASSERT_EQ(wholes.size(), 1u);
    EXPECT_TRUE(wholes[0].contains(QStringLiteral("Step 600")));
    EXPECT_EQ(loaded, 1);

    // A loader that goes before its document arrives takes nothing with it.
    {
        // This callback fails the test if a whole document ever reaches it; the first part shown
        // inside load is allowed.
        MarkdownLoader gone(
            [](std::unique_ptr<QTextDocument>, bool whole) { EXPECT_FALSE(whole); });
        gone.load(taskTables(600), {});
    }
    // The background build ends and its queued delivery gets to run after the loader is gone, so
    // any delivery to the destroyed loader would show up here.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

TEST(MarkdownPaper, ALongTextGoesOnAsManyPagesAsItNeeds) {
    struct Case {
        const char *name;
        int tasks;
        bool manyPages;
    } cases[] = {{"short", 3, false}, {"long", 300, true}};
    // 3 tasks must fit on one page, and 300 must run past five pages.
    for (const Case &c : cases) {
        const QByteArray pdf =
            markdownPdf(taskTables(c.tasks), {}, QStringLiteral("Tasks"), defaultPageLayout());
        // A PDF file begins with the bytes %PDF.
        ASSERT_TRUE(pdf.startsWith("%PDF")) << c.name;
        const int pages = vv::test::pdfPageCount(pdf);
        if (c.manyPages)
            EXPECT_GT(pages, 5) << c.name;
        else
            EXPECT_EQ(pages, 1) << c.name;
    }
}

TEST(MarkdownLook, PicturesResolveInFoldersWhoseNamesHoldBlanksAndHashes) {
    QTemporaryDir dir;
    // The folder path holds a blank and a hash. QUrl::fromLocalFile percent-encodes both, so the
    // hash is not taken as the start of a fragment when the relative image path is resolved
    // against this base.
    const QString docs = dir.path() + QStringLiteral("/my docs #1/docs/");
    ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("images")));
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(docs + QStringLiteral("images/box.png")));

    DocumentLook look;
    look.base = QUrl::fromLocalFile(docs);
    const auto document = makeDocument(toHtml("![3D](images/box.png)\n"), look);
    const QVariant data =
        document->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("images/box.png")));
    ASSERT_TRUE(data.isValid());
    QSize size;
    // The document may hold the picture as a pixmap, an image or raw file bytes, and each form is
    // measured; 4 by 4 shows the saved picture was read.
    if (data.typeId() == QMetaType::QPixmap)
        size = data.value<QPixmap>().size();
    else if (data.typeId() == QMetaType::QImage)
        size = data.value<QImage>().size();
    else
        size = QImage::fromData(data.toByteArray()).size();
    EXPECT_EQ(size, QSize(4, 4));
}

namespace {

// How many pictures a PDF file draws (each is an image object of its own).
int pdfImageCount(const QByteArray &pdf) {
    // Counts the literal byte sequence, so the count depends on the writer spelling the key and
    // value with exactly one blank between them.
    return static_cast<int>(pdf.count("/Subtype /Image"));
}

} // namespace

TEST(MarkdownPaper, PicturesPrintAsTheWindowShowsThem) {
    QTemporaryDir dir;
    const QString docs = dir.path() + QStringLiteral("/my docs #1/docs/");
    ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("images")));
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(docs + QStringLiteral("images/box.png")));

    // The cases are a picture inline with bold text, a picture after 120 task tables so it lands
    // pages later, and a picture whose file does not exist, which must print no image.
    struct Case {
        const char *name;
        QString markdown;
        int images;
    } cases[] = {
        {"a picture", QStringLiteral("__1__: ![3D](images/box.png) &nbsp;\n"), 1},
        {"a picture after many pages", taskTables(120) + QStringLiteral("![3D](images/box.png)\n"),
         1},
        {"a missing picture", QStringLiteral("![3D](images/none.png)\n"), 0},
    };
    for (const Case &c : cases) {
        DocumentLook look;
        look.base = QUrl::fromLocalFile(docs);
        const QByteArray pdf =
            markdownPdf(c.markdown, look, QStringLiteral("Items"), defaultPageLayout());
        EXPECT_EQ(pdfImageCount(pdf), c.images) << c.name;
    }
}

TEST(MarkdownPaper, ATaskRowStaysOnThePageOfItsEffect) {
    // Lines of text before the tasks move every row by a little, so that across the cases rows
    // meet the foot of a page at every height. Paper has no quote bars.
    for (const bool bars : {false}) {
        // Each table's first cell must share a page with the first line of the quote after it.
        for (int lines = 0; lines < 12; ++lines) {
            QString text;
            for (int i = 0; i < lines; ++i)
                text += QStringLiteral("A line before the tasks.  \n");
            text += taskTables(60);
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            writer.setPageLayout(defaultPageLayout());
            DocumentLook look;
            look.quoteBars = bars;
            // Laid out for the writer's page, so pageSize gives the height of one page.
            const auto document = paperDocument(text, look, writer);
            const double pageHeight = document->pageSize().height();
            // More than two pages, so rows really do meet the foot of a page.
            ASSERT_GT(document->pageCount(), 2) << lines;
            QAbstractTextDocumentLayout *layout = document->documentLayout();
            for (QTextTable *table : tables(*document)) {
                if (table->cellAt(0, 0).firstCursorPosition().block().text() != "on:tap")
                    continue; // a quote bar
                // The block right after the table must be its quote line.
                const QTextBlock effect = lineAfter(*document, *table);
                ASSERT_TRUE(effect.text().startsWith(QStringLiteral("\"Step"))) << lines;
                const double top = layout->frameBoundingRect(table).top();
                // The bottom of the effect's first line in document coordinates: the block's top
                // plus the line's bottom inside that block.
                const double bottom = layout->blockBoundingRect(effect).top() +
                                      effect.layout()->lineAt(0).rect().bottom();
                // Dividing a y coordinate by the page height gives its page index. Taking 0.5 off
                // the bottom keeps a line that ends exactly at a page foot on the page above. With
                // a page 1000 high, a bottom of 1000 gives 999.5, page 0, the same page as a table
                // top at 980.
                EXPECT_EQ(int(top / pageHeight), int((bottom - 0.5) / pageHeight))
                    << (bars ? "bars, " : "") << lines << " lines before, "
                    << effect.text().toStdString();
            }
        }
    }
}
