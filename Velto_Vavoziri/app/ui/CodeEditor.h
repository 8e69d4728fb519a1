#pragma once
// The text editor of the code view: a Scintilla editor with highlighting for the project's text
// kinds ("json", "markdown", "xml", "shell"), plain text ("text") for what is none of them, and
// two colour themes of our own, "idea" (light) and "vs2015" (dark). Its font size follows zooming
// with Ctrl+wheel or Ctrl+plus/minus, and it leaves the window's tool-window shortcuts to the
// window.
//
// Threads: main thread only.

#include <Qsci/qsciscintilla.h>

#include <QString>
#include <QStringList>
#include <string_view>

class QsciLexer;

namespace vv {

class CodeEditor : public QsciScintilla {
    Q_OBJECT
public:
    explicit CodeEditor(QWidget *parent = nullptr);

    // The highlighting languages a user chooses from, and the themes the editor knows.
    static QStringList languageNames();
    // Text without highlighting: no lexer colours it, so nothing in it shows as an error.
    static QString plainText() { return QStringLiteral("text"); }
    // The language of a text shown for reading: JSON when it opens as JSON does (an object, an
    // array or a quoted key), plain text otherwise ("Depth Map", "color: red; y: 1.6"). Looks at
    // the first characters only, so a large text costs nothing.
    static QString languageOfShownText(std::string_view text);
    static QStringList themeNames();
    // A shell script by its name (".sh", ".zsh", ...) or its first line ("#!/bin/zsh").
    static bool isShellScript(const QString &fileName, const QString &text);

    const QString &language() const { return language_; }
    // One of languageNames() or plainText(); an unknown name prints one line and changes nothing.
    // The text is never touched.
    void setLanguage(const QString &name);
    const QString &theme() const { return theme_; }
    void setTheme(const QString &name);
    double fontSize() const { return fontSize_; }
    // Clamped to 6..72 points.
    void setFontSize(double points);

    // Replaces the text only when it differs, so the caret and the undo history survive a
    // refresh that brings the same text back.
    void replaceText(const QString &text);

signals:
    // The user zoomed: the new size in points.
    void fontSizeChanged(double points);

protected:
    bool event(QEvent *event) override;

private:
    void applyStyle();
    void zoomed();
    QsciLexer *lexerFor(const QString &language) const;

    QString language_ = QStringLiteral("json");
    QString theme_ = QStringLiteral("idea");
    double fontSize_ = 12.0;
    QsciLexer *json_ = nullptr;
    QsciLexer *markdown_ = nullptr;
    QsciLexer *xml_ = nullptr;
    QsciLexer *shell_ = nullptr;
    bool applying_ = false;
};

} // namespace vv
