#pragma once
// Colours for log lines in a read-only text pane, in the colours of the editor theme "idea": the
// label that starts a line ("Position:"), numbers, quoted text and bracketed parts ("[12:00:01]",
// "Optional(...)"). Each line is coloured on its own, so a pane of any length stays quick.
//
// Threads: main thread only.

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <vector>

namespace vv {

// A read-only pane of log lines in a fixed font, coloured by a LogHighlighter: the item editor's
// and the inspector's logs look alike.
QPlainTextEdit *makeLogPane();

class LogHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit LogHighlighter(QTextDocument *document);

    // The colours the pane's text and background take.
    static QColor textColour();
    static QColor paperColour();

protected:
    void highlightBlock(const QString &text) override;

private:
    struct Rule {
        QRegularExpression pattern;
        QTextCharFormat format;
    };
    std::vector<Rule> rules_;
};

} // namespace vv
