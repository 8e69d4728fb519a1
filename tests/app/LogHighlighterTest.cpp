// The log pane's colours: which parts of a line are coloured as what.
#include "app/ui/LogHighlighter.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

// The line with each coloured run marked: "<colour>text</>", colours by their hex name.
std::string marked(const QString &line) {
    QTextDocument document;
    vv::LogHighlighter highlighter(&document);
    document.setPlainText(line);
    highlighter.rehighlight(); // the first colouring otherwise waits for the event loop
    const QTextBlock block = document.firstBlock();
    QString out;
    int at = 0;
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        out += line.mid(at, range.start - at);
        out += "<" + range.format.foreground().color().name() + ">" +
               line.mid(range.start, range.length) + "</>";
        at = range.start + range.length;
    }
    out += line.mid(at);
    return out.toStdString();
}

TEST(LogHighlighter, LabelsNumbersQuotesAndBracketsAreColouredApart) {
    const std::pair<const char *, const char *> cases[] = {
        {"Child Nodes: 2", "<#0033b3>Child Nodes:</> <#1750eb>2</>"},
        {"Position: -0.50 1.00 2.25",
         "<#0033b3>Position:</> <#1750eb>-0.50</> <#1750eb>1.00</> <#1750eb>2.25</>"},
        {"  1st: Optional(sRGB 1 0 0 1)", "<#0033b3>  1st:</> <#8c8c8c>Optional(sRGB 1 0 0 1)</>"},
        {"Texture: wood2.png", "<#0033b3>Texture:</> wood2.png"},
        {"said \"go 2 left\" at [12:00:01]",
         "said <#067d17>\"go 2 left\"</> at <#8c8c8c>[12:00:01]</>"},
        {"no label here 3", "no label here <#1750eb>3</>"},
        {"http://host:8000/x", "http://host:<#1750eb>8000</>/x"},
        {"", ""},
    };
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(marked(QString::fromUtf8(line)), expected) << line;
}

} // namespace
