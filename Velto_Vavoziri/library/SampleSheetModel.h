#pragma once
// What the code-sample sheet shows and does, apart from the sheet: the categories of the sample
// library, the samples of the chosen category, the detail of the chosen sample (its snippet and
// pictures), and Add, Add & Close and Cancel, which insert the sample into the node the code view
// shows and then let the code view show the node's text again. The sheet (app/SamplesView) shows
// the state and hands the user's doings over.
//
// Every opening starts with nothing chosen. Choosing another category keeps the chosen sample
// (its detail stays until another sample is chosen). Each press of Add inserts once, in the order
// of the presses. Web samples and web pictures are read on a pool thread within the fetch limits,
// so the sheet never waits for the network: their insertions wait in line, later presses behind
// them, and the sheet reports it is busy meanwhile.
//
// Threads: main thread only.

#include "library/Sample.h"
#include "library/SampleInsertion.h"
#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace vv {

namespace desktop {
class DesktopService;
}

class SampleSheetModel : public QObject {
    Q_OBJECT
public:
    // Inserts into `node` of `project`; after each insertion `refresh` shows the node's text
    // again (the code view's refresh). Help pages go to `desktop`. `library` and `desktop`
    // outlive the model.
    SampleSheetModel(ProjectPtr project, NodePtr node, std::function<void()> refresh,
                     const std::vector<Sample> &library, desktop::DesktopService &desktop,
                     QObject *parent = nullptr);
    ~SampleSheetModel() override;

    const QStringList &categories() const;
    const std::optional<QString> &category() const { return category_; }
    void chooseCategory(const QString &name);
    // The samples of the chosen category, in library order; none while no category is chosen.
    std::vector<const Sample *> samples() const;

    // The chosen sample (one of the library's), or null.
    const Sample *sample() const { return sample_; }
    void chooseSample(const Sample *sample);
    // "<kind> Snippet" of the chosen sample.
    QString snippetHeading() const;
    // The chosen sample's snippet; empty while a web snippet is on its way.
    const QString &snippet() const { return snippet_; }
    bool snippetLoading() const { return snippetLoading_; }

    // Insertions are waiting for web samples.
    bool isBusy() const { return !pending_.empty(); }
    // Why the last Add inserted nothing, when the node's file cannot take a sample (the sheet
    // stays open to say so); empty after an insertion.
    const QString &refusal() const { return refusal_; }

    void add();
    void addAndClose();
    // Drops insertions still waiting and closes.
    void cancel();
    // Opens the help page of the chosen category; `unhandled` learns its address when no program
    // took it.
    void openCategoryHelp(Unhandled unhandled = {});

    // A picture named by a sample (an "http" address or a PNG resource): resources are read at
    // once, web pictures on a pool thread (pictureLoaded tells when). A null image until then, and
    // for good when the picture cannot be had.
    QImage picture(const QString &reference);

signals:
    void categoryChanged();
    void sampleChanged();
    void snippetChanged();
    void busyChanged();
    void pictureLoaded(const QString &reference);
    // One press of Add was carried out.
    void inserted();
    // The sheet should close.
    void closeRequested();
    void refusalChanged();

private:
    struct Pending {
        std::uint64_t ticket;
        Sample sample;
        std::optional<std::vector<SampleText>> texts;
        bool close;
    };
    void enqueue(bool close);
    void arrived(std::uint64_t ticket, std::vector<SampleText> texts);
    void insertReady();
    void setRefusal(const QString &refusal);

    ProjectPtr project_;
    NodePtr node_;
    std::function<void()> refresh_;
    const std::vector<Sample> &library_;
    desktop::DesktopService &desktop_;
    std::optional<QString> category_;
    const Sample *sample_ = nullptr;
    QString snippet_;
    bool snippetLoading_ = false;
    std::uint64_t snippetTicket_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::deque<Pending> pending_;
    QHash<QString, QImage> pictures_;
    QString refusal_;
};

} // namespace vv
