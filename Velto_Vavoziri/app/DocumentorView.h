#pragma once
// The content of the documentation window "Notiva Documentor": the pattern documentation of the
// element selected in a project window, rendered in the chosen style, with the toolbar "Show
// items", "Style", Save, Help, Print, Copy and "Export PDF…" (this desktop has no share sheet).
// What it shows and does is the DocumentorModel's; this view passes the user's doings to it,
// shows failures, and prints with a preview.
//
// Threads: main thread only.

#include "library/DocumentorModel.h"

#include <QPointer>
#include <QPrintPreviewDialog>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QPagedPaintDevice;
class QToolButton;

namespace vv {

class AppContext;
class MarkdownView;

class DocumentorView : public QWidget {
    Q_OBJECT
public:
    // The context outlives the view.
    explicit DocumentorView(AppContext &context, QWidget *parent = nullptr);

    DocumentorModel &model() { return model_; }

    // The toolbar's actions.
    void save();
    // A preview of the printed pages, from which the user prints.
    void print();
    // Asks where to, then writes the text as a PDF file.
    void exportPdf();
    // What the printed pages show, on any paged device (a printer, a PDF file).
    void printTo(QPagedPaintDevice &device) const;
    // Writes the PDF file; a failure is shown. False when it failed.
    bool exportPdfTo(const QString &path);

    // The parts, for tests.
    QCheckBox *showItemsSwitch() const { return showItems_; }
    QComboBox *stylePicker() const { return style_; }
    QToolButton *saveButton() const { return saveButton_; }
    QToolButton *helpButton() const { return helpButton_; }
    QToolButton *printButton() const { return printButton_; }
    QToolButton *copyButton() const { return copyButton_; }
    QToolButton *exportButton() const { return exportButton_; }
    MarkdownView *view() const { return view_; }
    QPrintPreviewDialog *printPreview() const { return preview_; }

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showText();
    void showStyle();
    void showFailure(const QString &text, const QString &detail);

    DocumentorModel model_;
    QCheckBox *showItems_ = nullptr;
    QComboBox *style_ = nullptr;
    QToolButton *saveButton_ = nullptr;
    QToolButton *helpButton_ = nullptr;
    QToolButton *printButton_ = nullptr;
    QToolButton *copyButton_ = nullptr;
    QToolButton *exportButton_ = nullptr;
    MarkdownView *view_ = nullptr;
    QPointer<QPrintPreviewDialog> preview_;
};

} // namespace vv
