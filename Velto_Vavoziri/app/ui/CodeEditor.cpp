/*
 * Drives a QScintilla editor: four lexers made once in the constructor, one chosen by the language
 * name, and every font and colour reapplied by applyStyle from the theme's palette and the font
 * size whenever a setter really changes a value. Zoom steps are folded back into the font size,
 * with applying_ keeping the editor's own zoom reset from counting as a user zoom. event() lets
 * the key combinations of the tool-window scenes reach the window's actions instead of the editor.
 */
#include "app/ui/CodeEditor.h"

#include "app/EditorPreferences.h"
#include "app/ToolWindow.h"
#include "platform/log/Say.h"

#include <Qsci/qscilexerbash.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexermarkdown.h>
#include <Qsci/qscilexerxml.h>

#include <QFontDatabase>
#include <QKeyEvent>
#include <algorithm>
#include <initializer_list>

namespace vv {

namespace {

// The colours of one theme, by the role a style plays in every language.
struct Palette {
    // The field order matters: the palettes below are filled by position in this order.
    QColor paper, text, caret, selection, lineNumbers, lineNumbersPaper, currentLine;
    QColor comment, string, number, keyword, property, punctuation, heading, code, error;
};

const Palette &themePalette(const QString &theme) {
    // Each value fills the field in the same position of Palette, from paper through error.
    static const Palette idea{
        QColor(QRgb(0xFFFFFF)), QColor(QRgb(0x080808)), QColor(QRgb(0x000000)),
        QColor(QRgb(0xA6D2FF)), QColor(QRgb(0x999999)), QColor(QRgb(0xF5F5F5)),
        QColor(QRgb(0xFCFAED)), QColor(QRgb(0x8C8C8C)), QColor(QRgb(0x067D17)),
        QColor(QRgb(0x1750EB)), QColor(QRgb(0x0033B3)), QColor(QRgb(0x871094)),
        QColor(QRgb(0x080808)), QColor(QRgb(0x0033B3)), QColor(QRgb(0x067D17)),
        QColor(QRgb(0xF50000))};
    static const Palette vs2015{
        QColor(QRgb(0x1E1E1E)), QColor(QRgb(0xDCDCDC)), QColor(QRgb(0xDCDCDC)),
        QColor(QRgb(0x264F78)), QColor(QRgb(0x858585)), QColor(QRgb(0x1E1E1E)),
        QColor(QRgb(0x2A2A2A)), QColor(QRgb(0x57A64A)), QColor(QRgb(0xD69D85)),
        QColor(QRgb(0xB5CEA8)), QColor(QRgb(0x569CD6)), QColor(QRgb(0x9CDCFE)),
        QColor(QRgb(0xB4B4B4)), QColor(QRgb(0x569CD6)), QColor(QRgb(0xD69D85)),
        QColor(QRgb(0xF44747))};
    // Any other name falls back to "idea"; setTheme lets only known names reach theme_.
    return theme == QLatin1String("vs2015") ? vs2015 : idea;
}

// Gives every listed style number of `lexer` the same foreground colour.
void colour(QsciLexer *lexer, const QColor &colour, std::initializer_list<int> styles) {
    for (int style : styles)
        lexer->setColor(colour, style);
}

// Each colourX function maps its lexer's style numbers onto the palette's roles, so the same role
// looks alike across languages.
void colourJson(QsciLexer *lexer, const Palette &p) {
    colour(lexer, p.number, {QsciLexerJSON::Number});
    colour(lexer, p.string, {QsciLexerJSON::String, QsciLexerJSON::IRI, QsciLexerJSON::IRICompact});
    colour(lexer, p.error, {QsciLexerJSON::UnclosedString, QsciLexerJSON::Error});
    colour(lexer, p.property, {QsciLexerJSON::Property});
    colour(lexer, p.keyword,
           {QsciLexerJSON::EscapeSequence, QsciLexerJSON::Keyword, QsciLexerJSON::KeywordLD});
    colour(lexer, p.comment, {QsciLexerJSON::CommentLine, QsciLexerJSON::CommentBlock});
    colour(lexer, p.punctuation, {QsciLexerJSON::Operator});
}

void colourMarkdown(QsciLexer *lexer, const Palette &p) {
    colour(lexer, p.heading,
           {QsciLexerMarkdown::Header1, QsciLexerMarkdown::Header2, QsciLexerMarkdown::Header3,
            QsciLexerMarkdown::Header4, QsciLexerMarkdown::Header5, QsciLexerMarkdown::Header6});
    colour(lexer, p.keyword,
           {QsciLexerMarkdown::Special, QsciLexerMarkdown::Prechar,
            QsciLexerMarkdown::UnorderedListItem, QsciLexerMarkdown::OrderedListItem,
            QsciLexerMarkdown::HorizontalRule});
    colour(lexer, p.property,
           {QsciLexerMarkdown::StrongEmphasisAsterisks,
            QsciLexerMarkdown::StrongEmphasisUnderscores, QsciLexerMarkdown::EmphasisAsterisks,
            QsciLexerMarkdown::EmphasisUnderscores});
    colour(lexer, p.comment, {QsciLexerMarkdown::BlockQuote, QsciLexerMarkdown::StrikeOut});
    colour(lexer, p.number, {QsciLexerMarkdown::Link});
    colour(lexer, p.code,
           {QsciLexerMarkdown::CodeBackticks, QsciLexerMarkdown::CodeDoubleBackticks,
            QsciLexerMarkdown::CodeBlock});
}

// QsciLexerXML derives from QsciLexerHTML, so its styles use the HTML style numbers.
void colourXml(QsciLexer *lexer, const Palette &p) {
    colour(lexer, p.keyword,
           {QsciLexerHTML::Tag, QsciLexerHTML::XMLTagEnd, QsciLexerHTML::XMLStart,
            QsciLexerHTML::XMLEnd});
    colour(lexer, p.error, {QsciLexerHTML::UnknownTag, QsciLexerHTML::UnknownAttribute});
    colour(lexer, p.property, {QsciLexerHTML::Attribute});
    colour(lexer, p.number, {QsciLexerHTML::HTMLNumber, QsciLexerHTML::Entity});
    colour(lexer, p.string,
           {QsciLexerHTML::HTMLDoubleQuotedString, QsciLexerHTML::HTMLSingleQuotedString,
            QsciLexerHTML::CDATA});
    colour(lexer, p.comment, {QsciLexerHTML::HTMLComment, QsciLexerHTML::SGMLComment});
}

void colourShell(QsciLexer *lexer, const Palette &p) {
    colour(lexer, p.comment, {QsciLexerBash::Comment});
    colour(lexer, p.number, {QsciLexerBash::Number});
    colour(lexer, p.keyword, {QsciLexerBash::Keyword});
    colour(lexer, p.string,
           {QsciLexerBash::DoubleQuotedString, QsciLexerBash::SingleQuotedString,
            QsciLexerBash::SingleQuotedHereDocument, QsciLexerBash::HereDocumentDelimiter});
    colour(lexer, p.punctuation, {QsciLexerBash::Operator});
    colour(lexer, p.property,
           {QsciLexerBash::Scalar, QsciLexerBash::ParameterExpansion, QsciLexerBash::Backticks});
    colour(lexer, p.error, {QsciLexerBash::Error});
}

// Takes `name` into `field` when it is one of `known`; false when nothing changed.
bool takeName(const QString &name, const QStringList &known, const char *what, QString &field) {
    // An unknown name leaves `field` untouched and prints one line.
    if (!known.contains(name)) {
        say(QStringLiteral("unknown ") + QLatin1String(what) + QStringLiteral(": ") + name);
        return false;
    }
    // Returning false for the same name spares a restyle of the whole document.
    if (name == field)
        return false;
    field = name;
    return true;
}

} // namespace

CodeEditor::CodeEditor(QWidget *parent) : QsciScintilla(parent) {
    // The lexers are children of the editor and live as long as it does; the unused ones wait for
    // a later language change.
    json_ = new QsciLexerJSON(this);
    markdown_ = new QsciLexerMarkdown(this);
    xml_ = new QsciLexerXML(this);
    shell_ = new QsciLexerBash(this);
    setUtf8(true);
    setAutoIndent(true);
    setIndentationsUseTabs(false);
    setIndentationWidth(2);
    setTabWidth(2);
    setBraceMatching(QsciScintilla::SloppyBraceMatch);
    setCaretLineVisible(true);
    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginLineNumbers(0, true);
    setFrameShape(QFrame::NoFrame);
    // Scintilla reports every zoom change, including the resets applyStyle and zoomed make
    // themselves.
    connect(this, &QsciScintillaBase::SCN_ZOOM, this, &CodeEditor::zoomed);
    // Applies the defaults: json, idea and 12 points.
    applyStyle();
}

QStringList CodeEditor::languageNames() {
    return {QStringLiteral("json"), QStringLiteral("markdown"), QStringLiteral("xml"),
            QStringLiteral("shell")};
}

bool CodeEditor::isShellScript(const QString &fileName, const QString &text) {
    // Case-insensitive, so "BUILD.SH" counts too.
    for (const char *extension : {".sh", ".zsh", ".bash", ".command"})
        if (fileName.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    // "#!/bin/zsh", "#!/usr/bin/env bash" and the like.
    if (!text.startsWith(QLatin1String("#!")))
        return false;
    // Without a newline indexOf gives -1 and left(-1) keeps the whole text; "#!/usr/bin/env bash"
    // ends in " bash" and "#!/bin/zsh" in "/zsh", both matching below.
    const QString first = text.left(text.indexOf(u'\n'));
    for (const char *shell : {"sh", "zsh", "bash", "dash", "ksh"})
        if (first.endsWith(u'/' + QLatin1String(shell)) ||
            first.endsWith(u' ' + QLatin1String(shell)))
            return true;
    return false;
}

QStringList CodeEditor::themeNames() {
    return editorPreferences::themeNames();
}

QsciLexer *CodeEditor::lexerFor(const QString &language) const {
    if (language == QLatin1String("markdown"))
        return markdown_;
    if (language == QLatin1String("xml"))
        return xml_;
    if (language == QLatin1String("shell"))
        return shell_;
    // Plain text gets no lexer; applyStyle then clears the old styles itself.
    if (language == plainText())
        return nullptr;
    // Any other name means JSON; setLanguage keeps unknown names out.
    return json_;
}

QString CodeEditor::languageOfShownText(std::string_view text) {
    // "  [1, 2]" skips the spaces and finds '[', giving json; an empty or all-whitespace text
    // finds nothing and stays plain text.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos &&
        std::string_view("{[\"").find(text[first]) != std::string_view::npos)
        return QStringLiteral("json");
    return plainText();
}

void CodeEditor::setLanguage(const QString &name) {
    // Plain text is accepted here although languageNames() leaves it out.
    if (takeName(name, languageNames() << plainText(), "highlighting language", language_))
        applyStyle();
}

void CodeEditor::setTheme(const QString &name) {
    if (takeName(name, themeNames(), "editor theme", theme_))
        applyStyle();
}

void CodeEditor::setFontSize(double points) {
    // Compared after clamping: asking for 80 and then 90 both give 72, and the second call changes
    // nothing.
    points = std::clamp(points, 6.0, 72.0);
    if (points == fontSize_)
        return;
    fontSize_ = points;
    applyStyle();
}

void CodeEditor::applyStyle() {
    // Setting a lexer restyles the whole document but keeps its text; the lexer is detached while
    // it changes so that each colour does not restyle the document once more.
    applying_ = true;
    // applying_ stays set until the end, so the SCN_ZOOM the zoom reset below may send is ignored
    // by zoomed.
    const Palette &p = themePalette(theme_);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(fontSize_);
    setLexer(nullptr);
    QsciLexer *lexer = lexerFor(language_);
    if (lexer) {
        lexer->setDefaultFont(font);
        // Style -1 applies the font to every style of the lexer, the paper and colour calls below
        // likewise.
        lexer->setFont(font, -1);
        lexer->setDefaultPaper(p.paper);
        lexer->setPaper(p.paper, -1);
        lexer->setDefaultColor(p.text);
        lexer->setColor(p.text, -1);
        if (lexer == json_)
            colourJson(lexer, p);
        else if (lexer == markdown_)
            colourMarkdown(lexer, p);
        else if (lexer == shell_)
            colourShell(lexer, p);
        else
            colourXml(lexer, p);
        setLexer(lexer);
    } else {
        setFont(font);
        setColor(p.text);
        setPaper(p.paper);
        // What the last lexer coloured keeps its styles until they are cleared.
        SendScintilla(SCI_STYLECLEARALL);
        SendScintilla(SCI_CLEARDOCUMENTSTYLE);
    }
    // Prose and plain text read best wrapped; code keeps its lines.
    setWrapMode(lexer == markdown_ || !lexer ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    setCaretForegroundColor(p.caret);
    setCaretLineBackgroundColor(p.currentLine);
    setSelectionBackgroundColor(p.selection);
    setSelectionForegroundColor(p.text);
    setMarginsFont(font);
    setMarginsForegroundColor(p.lineNumbers);
    setMarginsBackgroundColor(p.lineNumbersPaper);
    // The number margin is as wide as five digits in the margin font, enough for line numbers up
    // to 99999.
    setMarginWidth(0, QStringLiteral("00000"));
    setMatchedBraceBackgroundColor(p.selection);
    setMatchedBraceForegroundColor(p.text);
    // With the zoom at zero the text shows exactly at fontSize_.
    SendScintilla(SCI_SETZOOM, 0L);
    applying_ = false;
}

void CodeEditor::zoomed() {
    if (applying_)
        return;
    // Scintilla's zoom is a step count added to the font's point size.
    const long zoom = SendScintilla(SCI_GETZOOM);
    if (zoom == 0)
        return;
    // The zoom becomes the font size, so the size follows the pane and comes back with it.
    const double wanted = fontSize_ + double(zoom);
    applying_ = true;
    // The guard keeps this reset's own SCN_ZOOM from being taken as another user zoom.
    SendScintilla(SCI_SETZOOM, 0L);
    applying_ = false;
    // The size is clamped, so zooming past 72 leaves it at 72, and the signal reports the clamped
    // size.
    setFontSize(wanted);
    emit fontSizeChanged(fontSize_);
}

void CodeEditor::replaceText(const QString &value) {
    // Comparing first means a refresh with the same text leaves the caret and undo history alone.
    if (text() != value)
        setText(value);
}

bool CodeEditor::event(QEvent *event) {
    // The editor binds Ctrl+D, Ctrl+E and Ctrl+I itself; the window's shortcuts that open the
    // tool windows must win over them.
    if (event->type() == QEvent::ShortcutOverride) {
        // Ignoring the override while reporting the event handled means the editor does not claim
        // the key, so Qt dispatches it as the window's shortcut.
        const auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const ToolWindow::Scene &scene : ToolWindow::scenes()) {
            if (scene.shortcut == pressed) {
                event->ignore();
                return true;
            }
        }
    }
    return QsciScintilla::event(event);
}

} // namespace vv
