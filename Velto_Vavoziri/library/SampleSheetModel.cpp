/*
 * Holds the sheet's choices and a queue of Add presses. chooseSample fills the snippet at once or,
 * for a single web document, on a pool thread. enqueue puts each press into pending_ with its
 * texts, which are read at once from resources or later from the web. insertReady inserts from the
 * front of the queue only while the front press has its texts, so presses are carried out in
 * order. Work coming back from a pool thread reaches the model through onMain and a QPointer. It
 * is dropped when the model is gone and, for snippets, when a newer sample has been chosen.
 */
#include "library/SampleSheetModel.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/log/Say.h"
#include "scene/BundleResources.h"
#include "scene/WebFetch.h"

#include <QPointer>

namespace vv {
namespace {

bool isWebAddress(const QString &text) {
    return text.startsWith(QStringLiteral("http"));
}

// Contents whose snippet is read from the web: one web document (a list shows only names).
bool snippetFromWeb(const Sample &sample) {
    return sample.content.endsWith(QStringLiteral(".json")) && !sample.content.contains(u',') &&
           isWebAddress(sample.content);
}

} // namespace

SampleSheetModel::SampleSheetModel(ProjectPtr project, NodePtr node, std::function<void()> refresh,
                                   const std::vector<Sample> &library,
                                   desktop::DesktopService &desktop, QObject *parent)
    : QObject(parent), project_(std::move(project)), node_(std::move(node)),
      refresh_(std::move(refresh)), library_(library), desktop_(desktop) {}

SampleSheetModel::~SampleSheetModel() = default;

const QStringList &SampleSheetModel::categories() const {
    return sampleCategories();
}

void SampleSheetModel::chooseCategory(const QString &name) {
    // Choosing the category already chosen emits nothing.
    if (category_ == name)
        return;
    category_ = name;
    emit categoryChanged();
}

std::vector<const Sample *> SampleSheetModel::samples() const {
    std::vector<const Sample *> found;
    if (!category_)
        return found;
    for (const Sample &sample : library_) {
        // Categories are compared by exact string equality. The pointers point into library_,
        // which the constructor requires to outlive the model.
        if (sample.category == *category_)
            found.push_back(&sample);
    }
    return found;
}

void SampleSheetModel::chooseSample(const Sample *sample) {
    if (sample == sample_)
        return;
    sample_ = sample;
    // Each change of sample takes a new ticket, so a web snippet that arrives after another sample
    // was chosen is dropped. Example: choosing web sample A takes ticket 1 and then choosing B
    // takes ticket 2; A's text comes back with ticket 1 and is ignored.
    const std::uint64_t ticket = ++snippetTicket_;
    snippetLoading_ = sample && snippetFromWeb(*sample);
    if (!sample) {
        snippet_.clear();
    } else if (!snippetLoading_) {
        snippet_ = sample->snippet();
    } else {
        snippet_.clear();
        QPointer<SampleSheetModel> self(this);
        // The sample is copied into the task, so the pool thread reads neither the library nor the
        // model.
        background([self, ticket, copy = *sample] {
            QString text = copy.snippet();
            onMain([self, ticket, text = std::move(text)] {
                if (!self || self->snippetTicket_ != ticket)
                    return;
                self->snippet_ = text;
                self->snippetLoading_ = false;
                emit self->snippetChanged();
            });
        });
    }
    // Both signals go out in every case, and snippetChanged fires a second time when a web text
    // arrives.
    emit sampleChanged();
    emit snippetChanged();
}

QString SampleSheetModel::snippetHeading() const {
    return sample_ ? sample_->kind() + QStringLiteral(" Snippet") : QString();
}

void SampleSheetModel::add() {
    enqueue(false);
}

void SampleSheetModel::addAndClose() {
    enqueue(true);
}

// Texts of resource samples are read here, so a press without web paths is complete at once. With
// nothing waiting before it, such a press is inserted within this call. A web press waits in
// pending_ until arrived fills in its texts. busyChanged fires only when the queue goes from empty
// to non-empty or back.
void SampleSheetModel::enqueue(bool close) {
    if (!sample_)
        return;
    // nextTicket_ is incremented here, so the capture below carries this press's ticket. Tickets
    // only grow and are never reused.
    Pending pending{++nextTicket_, *sample_, std::nullopt, close};
    const bool web = readsFromWeb(pending.sample);
    if (!web)
        pending.texts = loadSampleTexts(pending.sample); // resources: at once
    const bool wasBusy = isBusy();
    pending_.push_back(std::move(pending));
    if (web) {
        QPointer<SampleSheetModel> self(this);
        // Captures a copy of the queued sample, so the worker never touches pending_, which the
        // main thread may clear meanwhile.
        background([self, ticket = nextTicket_, sample = pending_.back().sample] {
            std::vector<SampleText> texts = loadSampleTexts(sample);
            onMain([self, ticket, texts = std::move(texts)]() mutable {
                if (self)
                    self->arrived(ticket, std::move(texts));
            });
        });
    }
    insertReady();
    if (isBusy() != wasBusy)
        emit busyChanged();
}

void SampleSheetModel::arrived(std::uint64_t ticket, std::vector<SampleText> texts) {
    // An insertion dropped by Cancel or by an Add & Close before it is not found.
    for (Pending &pending : pending_) {
        if (pending.ticket == ticket)
            pending.texts = std::move(texts);
    }
    const bool wasBusy = isBusy();
    // The arriving texts may complete the front press, and then every complete press behind it
    // goes in as well.
    insertReady();
    if (wasBusy && !isBusy())
        emit busyChanged();
}

void SampleSheetModel::insertReady() {
    // Stops at the first press still waiting for its texts, so later presses never overtake an
    // earlier web press.
    while (!pending_.empty() && pending_.front().texts) {
        Pending pending = std::move(pending_.front());
        pending_.pop_front();
        // A file that does not read takes no sample: the sheet stays to say why, and presses
        // waiting behind this one would meet the same file.
        if (const QString why = pending.texts->empty() ? QString() : cannotInsertInto(node_);
            !why.isEmpty()) {
            // Reached only for presses that have texts; a press with empty texts skips the check
            // and is never refused.
            say(why);
            pending_.clear();
            setRefusal(why);
            return;
        }
        // A press that gets through clears any earlier refusal.
        setRefusal({});
        // Without a project the texts are dropped, but the refresh and the inserted signal still
        // follow.
        if (project_)
            insertSampleTexts(*project_, *pending.texts, node_);
        // Also after an insertion that changed nothing: the view shows the node as it is.
        if (refresh_)
            refresh_();
        emit inserted();
        // Add & Close drops every press queued behind it. Texts that arrive later for those
        // presses find no ticket in arrived.
        if (pending.close) {
            pending_.clear();
            emit closeRequested();
            return;
        }
    }
}

void SampleSheetModel::setRefusal(const QString &refusal) {
    // Emits only on a real change.
    if (refusal == refusal_)
        return;
    refusal_ = refusal;
    emit refusalChanged();
}

void SampleSheetModel::cancel() {
    const bool wasBusy = isBusy();
    // Texts still on their way then reach arrived with no matching ticket and are ignored.
    pending_.clear();
    if (wasBusy)
        emit busyChanged();
    emit closeRequested();
}

void SampleSheetModel::openCategoryHelp(Unhandled unhandled) {
    if (category_)
        openDocumentationURL(desktop_, categoryHelpAddress(*category_), std::move(unhandled));
}

// Results are cached per reference, null images included. A web reference is stored as a null
// image before the fetch starts, so repeated calls while it loads start no second fetch. A failed
// fetch leaves that null image in place for good.
QImage SampleSheetModel::picture(const QString &reference) {
    if (const auto it = pictures_.constFind(reference); it != pictures_.constEnd())
        return *it;
    if (!isWebAddress(reference)) {
        const QImage image = bundleImage(reference, QStringLiteral("png"));
        pictures_.insert(reference, image);
        return image;
    }
    pictures_.insert(reference, QImage()); // asked for once
    QPointer<SampleSheetModel> self(this);
    // The limits are read on the main thread and copied into the task.
    const WebLimits limits = WebLimits::fromSettings();
    background([self, reference, limits] {
        const WebBytes fetched = fetchWebBytes(QUrl(reference, QUrl::StrictMode), limits);
        QImage image;
        if (fetched.bytes)
            image = QImage::fromData(*fetched.bytes);
        if (image.isNull())
            return; // the progress indicator stays, as for a picture that never arrives
        onMain([self, reference, image] {
            if (!self)
                return;
            // The loaded image replaces the null placeholder, and pictureLoaded lets the sheet ask
            // for it again.
            self->pictures_.insert(reference, image);
            emit self->pictureLoaded(reference);
        });
    });
    return {};
}

} // namespace vv
