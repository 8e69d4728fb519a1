#pragma once
// GitHub-flavoured Markdown (tables, strike-through, task lists, autolinks, the tag filter)
// turned into the HTML that QTextDocument understands. Everything that shows or prints Markdown
// goes through here, so the code view's preview, the documentation window and its printouts read
// a text the same way.
//
// QTextDocument knows no check boxes and draws no bar beside a block quote: task-list boxes
// become the ballot-box characters, and (with quoteBars) a block quote becomes a one-cell table
// whose left border is the bar (classes "quote" for both, for the style sheet).
//
// Pure functions: any thread.

#include <QString>
#include <vector>

namespace vv::markdown {

struct HtmlOptions {
    // Block quotes drawn with a bar at their leading edge; without, an indented block.
    bool quoteBars = true;
    // A rule under each heading of the two top levels (class "heading"), as GitHub draws them.
    bool headingRules = false;
    // Each code block in a one-cell table (classes "code"), so that it can have a padded box.
    bool codeBoxes = false;
};

// The HTML body of a whole text.
QString toHtml(const QString &markdown, HtmlOptions options = {});

// The same HTML cut between top-level blocks into pieces of at least `pieceSize` characters (the
// last may be shorter), the first of at least `firstSize`: a view shows the first at once and
// takes the rest in later turns, so a long document appears without a wait. Joined, the pieces
// are toHtml's text. An empty text gives one empty piece.
std::vector<QString> toHtmlPieces(const QString &markdown, HtmlOptions options, qsizetype firstSize,
                                  qsizetype pieceSize);

} // namespace vv::markdown
