#pragma once
// The code-sample sheet over a project window: the categories of the sample library, the samples
// of the chosen one, and the chosen sample's picture, name, description and snippet (in a
// read-only editor), with "Cancel", "Add" and "Add & Close" to insert it into the node the code
// view shows. What it shows and does is the SampleSheetModel's; this view shows it.
//
// Threads: main thread only.

#include "library/SampleSheetModel.h"

#include <QDialog>
#include <functional>

class QLabel;
class QListView;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vv {

class AppContext;
class CodeEditor;
class SampleRowsModel;
namespace desktop {
class DesktopService;
}

class SamplesView : public QDialog {
    Q_OBJECT
public:
    // The snippet editor's colours: our light editor theme, whatever the preferences say.
    static constexpr const char *snippetTheme = "idea";

    // Inserts into `node` of `project`; `refresh` shows the node's text again after each
    // insertion. Window-modal over `parent`; deletes itself when closed.
    SamplesView(AppContext &context, ProjectPtr project, NodePtr node,
                std::function<void()> refresh, QWidget *parent);

    SampleSheetModel &model() { return model_; }

    // The parts, for tests.
    QListWidget *categoryList() const { return categories_; }
    QListView *sampleList() const { return samples_; }
    QLabel *categoryHeading() const { return categoryHeading_; }
    QToolButton *helpButton() const { return help_; }
    // The content and detail columns: a hint while nothing is chosen, else the list or detail.
    QStackedWidget *contentColumn() const { return content_; }
    QStackedWidget *detailColumn() const { return detail_; }
    QLabel *pictureLabel() const { return picture_; }
    QLabel *nameLabel() const { return name_; }
    QLabel *descriptionHeading() const { return descriptionHeading_; }
    QLabel *descriptionLabel() const { return description_; }
    QLabel *snippetHeading() const { return snippetHeading_; }
    CodeEditor *snippetEditor() const { return snippet_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *addButton() const { return add_; }
    QPushButton *addAndCloseButton() const { return addAndClose_; }
    // Shown while web samples are on their way.
    QWidget *busyIndicator() const { return busy_; }
    // Why the last Add inserted nothing; hidden while there is no such reason.
    QLabel *refusalLabel() const { return refusal_; }

private:
    QWidget *makeContentColumn();
    QWidget *makeDetailColumn();
    void showCategory();
    // Marks the chosen sample's row, when the list shows it.
    void showChosenRow();
    void showDetail();
    void showSnippet();
    void showBusy();
    void showRefusal();
    void showPicture(const QString &reference);
    QIcon rowIcon(const Sample &sample);

    SampleSheetModel model_;
    desktop::DesktopService &desktop_;
    QListWidget *categories_ = nullptr;
    QStackedWidget *content_ = nullptr;
    QLabel *categoryHeading_ = nullptr;
    QToolButton *help_ = nullptr;
    SampleRowsModel *rows_ = nullptr;
    QListView *samples_ = nullptr;
    QStackedWidget *detail_ = nullptr;
    QWidget *pictureBox_ = nullptr;
    QLabel *picture_ = nullptr;
    QProgressBar *pictureLoading_ = nullptr;
    QLabel *name_ = nullptr;
    QLabel *descriptionHeading_ = nullptr;
    QLabel *description_ = nullptr;
    QLabel *snippetHeading_ = nullptr;
    QProgressBar *snippetLoading_ = nullptr;
    CodeEditor *snippet_ = nullptr;
    QWidget *busy_ = nullptr;
    QLabel *refusal_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *add_ = nullptr;
    QPushButton *addAndClose_ = nullptr;
};

} // namespace vv
