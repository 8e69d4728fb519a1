/*
 * Keeps the list's snapshots within a memory budget by moving the parts of older snapshots into a
 * spill file and bringing them back while something holds them. adopt and letGo keep resident_
 * equal to the counted bytes of the listed snapshots and hand spill records back. keepWithinBudget
 * moves out the oldest snapshots that are not held and have no write or read under way. Spill
 * writes and reads finish in callbacks that use a QPointer, a weak snapshot, the generation and
 * the part revisions to decide whether their result still applies. hold() returns a token whose
 * end lets the snapshot rest again.
 */
#include "peerlink/SnapshotList.h"

#include "peerlink/ReceiveDispatcher.h"
#include "peerlink/SpaceMapNodes.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/log/Say.h"
#include "platform/paths/Paths.h"
#include "platform/process/Allocator.h"

#include <QPointer>
#include <algorithm>

namespace vv {

namespace {

// Estimates the bytes one write moves out: JSON capacity, decoded pictures, their files, the scene
// file and the map's approximate size. The result is added to writing_ until the write ends.
std::size_t partBytes(const SnapshotParts &parts) {
    std::size_t bytes = parts.json ? parts.json->capacity() : 0;
    for (const auto *image : {&parts.screen, &parts.depth})
        if (*image)
            bytes += std::size_t((*image)->sizeInBytes());
    for (const auto *file : {&parts.screenFile, &parts.depthFile})
        if (*file)
            bytes += std::size_t((*file)->size());
    if (parts.scene)
        bytes += std::size_t(parts.scene->size());
    if (parts.map)
        bytes += approximateBytes(*parts.map);
    return bytes;
}

QString partNames(const std::vector<SnapshotPart> &parts) {
    QStringList names;
    for (SnapshotPart part : parts)
        names << QString::fromLatin1(partName(part));
    return names.join(QStringLiteral(", "));
}

} // namespace

SnapshotList::SnapshotList(ClockSource clock)
    : SnapshotList(kDefaultMemoryBudget, std::move(clock)) {}

// An empty clock source falls back to Clock::now, and an empty folder to the platform's temporary
// folder.
SnapshotList::SnapshotList(std::size_t memoryBudget, ClockSource clock, QString spillFolder)
    : clock_(clock ? std::move(clock) : ClockSource([] { return Clock::now(); })), start_(now()),
      budget_(memoryBudget),
      spill_(spillFolder.isEmpty() ? paths::temporaryFolder() : std::move(spillFolder)) {
    // append restarts this single-shot timer each time, so memory is given back about one second
    // after the last snapshot of a burst.
    quiet_.setSingleShot(true);
    quiet_.setInterval(1000);
    // Off the main thread: the allocator walks all it holds.
    connect(&quiet_, &QTimer::timeout, this, [] { background(giveBackFreedMemory); });
}

SnapshotList::~SnapshotList() = default;

void SnapshotList::setList(std::vector<std::shared_ptr<AppSnapshot>> list) {
    emit aboutToChange({Change::Reset});
    // Old snapshots are let go before the new ones are adopted, so resident_ first drops their
    // counts and then adds the new ones.
    for (const auto &snapshot : list_)
        letGo(*snapshot);
    list_ = std::move(list);
    for (const auto &snapshot : list_)
        adopt(snapshot);
    // Snapshots settle only after all are adopted: settle needs inList set and compares against
    // the list's last element.
    for (const auto &snapshot : list_)
        settle(*snapshot);
    emit changed({Change::Reset});
    emit listChanged();
    keepWithinBudget();
}

void SnapshotList::append(std::shared_ptr<AppSnapshot> snapshot) {
    const Change change{Change::Insert, int(list_.size())};
    emit aboutToChange(change);
    list_.push_back(snapshot);
    adopt(snapshot);
    // The snapshot that was newest until now may rest; the new one is skipped by settle as the
    // list's back.
    if (list_.size() > 1)
        settle(*list_[list_.size() - 2]);
    emit changed(change);
    emit listChanged();
    keepWithinBudget();
    quiet_.start();
}

void SnapshotList::remove(const std::shared_ptr<AppSnapshot> &snapshot) {
    auto it = std::find(list_.begin(), list_.end(), snapshot);
    if (it == list_.end())
        return;
    const Change change{Change::Remove, int(it - list_.begin())};
    emit aboutToChange(change);
    // letGo returns the snapshot's spill records to the spill so their room can be used again.
    letGo(**it);
    list_.erase(it);
    emit changed(change);
    emit listChanged();
}

void SnapshotList::clear() {
    emit aboutToChange({Change::Reset});
    for (const auto &snapshot : list_) {
        // The file is emptied as a whole.
        snapshot->spill_.records = {};
        snapshot->spill_.stale.clear();
        letGo(*snapshot);
    }
    list_.clear();
    start_ = now();
    // Writes still under way carry the old generation, and their callbacks drop the records they
    // return.
    ++generation_;
    spillFailed_ = false;
    spill_.clear();
    emit changed({Change::Reset});
    emit listChanged();
    // Once the windows have let go of what they showed, and once the parts on their way to the
    // file are gone.
    onMain(giveBackFreedMemory);
    spill_.after(giveBackFreedMemory);
}

void SnapshotList::adopt(const std::shared_ptr<AppSnapshot> &snapshot) {
    AppSnapshot::Spill &spill = snapshot->spill_;
    spill.inList = true;
    // Counted once here; recount keeps the count in step whenever partsChanged fires.
    spill.counted = snapshot->residentBytes();
    resident_ += spill.counted;
    connect(snapshot.get(), &AppSnapshot::partsChanged, this, [this, s = snapshot.get()] {
        recount(*s);
        settle(*s);
        keepWithinBudget();
    });
}

void SnapshotList::letGo(AppSnapshot &snapshot) {
    AppSnapshot::Spill &spill = snapshot.spill_;
    // Removes every connection from this snapshot to the list, including adopt's partsChanged
    // handler.
    disconnect(&snapshot, nullptr, this, nullptr);
    resident_ -= spill.counted;
    spill.counted = 0;
    spill.inList = false;
    // Both stale and current records go back; current ones become nullopt, so a second letGo has
    // none of them to release.
    std::vector<SpillRecord> records = std::move(spill.stale);
    spill.stale.clear();
    for (auto &record : spill.records)
        if (record)
            records.push_back(*std::exchange(record, std::nullopt));
    spill_.release(std::move(records));
}

void SnapshotList::recount(AppSnapshot &snapshot) {
    AppSnapshot::Spill &spill = snapshot.spill_;
    // A snapshot out of the list is no longer part of resident_, so its count stays zero.
    if (!spill.inList)
        return;
    resident_ -= spill.counted;
    spill.counted = snapshot.residentBytes();
    resident_ += spill.counted;
}

void SnapshotList::keepWithinBudget() {
    // After one failed write, nothing more moves out until clear resets the flag.
    if (residentBytes() <= budget_ || spillFailed_)
        return;
    // The oldest first: the newest are those a user looks at and parts still arrive for.
    for (const auto &snapshot : list_) {
        if (residentBytes() <= budget_)
            return;
        const AppSnapshot::Spill &spill = snapshot->spill_;
        // Held snapshots and those being written or read are skipped. For example, with a 100 MB
        // budget and 130 MB resident, free snapshots move out from the oldest until at most 100 MB
        // remain.
        if (spill.counted > 0 && spill.holds == 0 && !spill.writing && !spill.reading)
            moveOut(snapshot);
    }
}

void SnapshotList::moveOut(const std::shared_ptr<AppSnapshot> &snapshot) {
    auto parts = std::make_shared<SnapshotParts>(snapshot->takeParts());
    // resident_ drops as soon as the parts are taken, not when the write ends; writing_ tracks the
    // bytes still on their way to the file.
    recount(*snapshot);
    if (parts->empty())
        return; // what was let go is in the file already
    const std::size_t bytes = partBytes(*parts);
    writing_ += bytes;
    snapshot->spill_.writing = true;
    // The callback keeps only a QPointer and a weak pointer, so a pending write keeps neither the
    // list nor the snapshot alive. The revisions copied now tell later whether a part was replaced
    // meanwhile.
    spill_.write(parts, [self = QPointer<SnapshotList>(this), weak = std::weak_ptr(snapshot),
                         generation = generation_, revisions = snapshot->spill_.revisions,
                         bytes](SnapshotSpill::Records records, std::shared_ptr<SnapshotParts> back,
                                QString error) {
        auto snapshot = weak.lock();
        // The flag is cleared even when the list is gone, since the snapshot may outlive it.
        if (snapshot)
            snapshot->spill_.writing = false;
        if (!self)
            return;
        self->writing_ -= bytes;
        if (generation != self->generation_)
            return; // the file was emptied: the records are void
        self->movedOut(snapshot, records, back, error, revisions);
    });
}

void SnapshotList::movedOut(const std::shared_ptr<AppSnapshot> &snapshot,
                            SnapshotSpill::Records records,
                            const std::shared_ptr<SnapshotParts> &back, const QString &error,
                            const std::array<std::uint64_t, kSnapshotParts> &revisions) {
    std::vector<SpillRecord> unused;
    // For a snapshot deleted or removed during the write, the fresh records are handed straight
    // back.
    if (!snapshot || !snapshot->spill_.inList) {
        for (const auto &record : records)
            if (record)
                unused.push_back(*record);
        spill_.release(std::move(unused));
        return;
    }
    if (!error.isEmpty()) {
        // The first failure stops all further spilling, and the parts taken for this write go back
        // into the snapshot.
        spillFailed_ = true;
        say(QStringLiteral("Snapshots stay in memory: the temporary folder cannot take them (%1)")
                .arg(printable(error)));
        if (back)
            snapshot->putBack(std::move(*back), revisions);
        return;
    }
    for (SnapshotPart part : allSnapshotParts) {
        const auto i = std::size_t(part);
        if (!records[i])
            continue;
        // A part given anew while its old one was written: the copy is of no use.
        if (revisions[i] == snapshot->spill_.revisions[i])
            snapshot->spill_.records[i] = records[i];
        else
            unused.push_back(*records[i]);
    }
    spill_.release(std::move(unused));
    // A hold taken during the write got nothing from bringBack, which skips while writing, so the
    // parts are asked for now.
    if (snapshot->spill_.holds > 0)
        bringBack(snapshot);
    keepWithinBudget();
}

SnapshotList::Hold SnapshotList::hold(const std::shared_ptr<AppSnapshot> &snapshot) {
    // A null snapshot gives an empty Hold that does nothing when dropped.
    if (!snapshot)
        return nullptr;
    // The hold count rises first, so settle and keepWithinBudget leave this snapshot alone while
    // its parts come back.
    ++snapshot->spill_.holds;
    bringBack(snapshot);
    wake(snapshot);
    struct Token {
        QPointer<SnapshotList> list;
        std::weak_ptr<AppSnapshot> snapshot;
        // The count drops even when the list is gone; otherwise the snapshot may rest again and
        // the budget is checked.
        ~Token() {
            auto s = snapshot.lock();
            if (s)
                --s->spill_.holds;
            if (!list)
                return;
            if (s)
                list->settle(*s);
            list->keepWithinBudget();
        }
    };
    auto token = std::make_shared<Token>();
    token->list = this;
    token->snapshot = snapshot;
    return token;
}

void SnapshotList::bringBack(const std::shared_ptr<AppSnapshot> &snapshot) {
    AppSnapshot::Spill &spill = snapshot->spill_;
    // A part on its way out comes back once written; one on its way back is coming.
    if (spill.writing || spill.reading || !spill.inList)
        return;
    SnapshotSpill::Records wanted;
    bool any = false;
    for (SnapshotPart part : allSnapshotParts) {
        const auto i = std::size_t(part);
        // Only parts that have a record in the file and are not already in memory are read.
        if (spill.records[i] && !snapshot->holds(part)) {
            wanted[i] = spill.records[i];
            any = true;
        }
    }
    if (!any)
        return;
    spill.reading = true;
    spill_.read(wanted, [self = QPointer<SnapshotList>(this), weak = std::weak_ptr(snapshot),
                         revisions = spill.revisions](
                            SnapshotParts parts, std::vector<SnapshotPart> lost, QString error) {
        auto snapshot = weak.lock();
        if (!snapshot)
            return;
        snapshot->spill_.reading = false;
        // Read before the file was emptied or the snapshot deleted (the spill's jobs keep their
        // order): the parts are good, and a deleted snapshot stays shown until another is chosen.
        if (self)
            self->broughtBack(snapshot, std::move(parts), lost, error, revisions);
    });
}

void SnapshotList::broughtBack(const std::shared_ptr<AppSnapshot> &snapshot, SnapshotParts parts,
                               const std::vector<SnapshotPart> &lostParts, const QString &error,
                               const std::array<std::uint64_t, kSnapshotParts> &revisions) {
    // The lost parts are reported, and their records are released so no later read tries them
    // again.
    if (!lostParts.empty()) {
        lost(*snapshot, lostParts, error);
        // What cannot be read now cannot be read later: the records go.
        std::vector<SpillRecord> records;
        for (SnapshotPart part : lostParts)
            if (auto &record = snapshot->spill_.records[std::size_t(part)])
                records.push_back(*std::exchange(record, std::nullopt));
        spill_.release(std::move(records));
    }
    // The scene comes back as a file that must first be read into nodes. It is kept out of putBack
    // and read with the revision it had when written.
    std::optional<QByteArray> sceneFile = std::move(parts.scene);
    parts.scene.reset();
    snapshot->putBack(std::move(parts), revisions);
    if (sceneFile)
        readSceneBack(snapshot, *sceneFile, revisions[std::size_t(SnapshotPart::scene)]);
    // Pictures come back as their files.
    if (snapshot->spill_.holds > 0)
        wake(snapshot);
}

void SnapshotList::settle(AppSnapshot &snapshot) {
    const AppSnapshot::Spill &spill = snapshot.spill_;
    // The newest snapshot never rests, since parts still arrive for it. The count is redone only
    // when rest() reports a change.
    if (!spill.inList || spill.holds > 0 || spill.writing || spill.reading ||
        &snapshot == list_.back().get())
        return;
    if (snapshot.rest())
        recount(snapshot);
}

void SnapshotList::wake(const std::shared_ptr<AppSnapshot> &snapshot) {
    AppSnapshot::Spill &spill = snapshot->spill_;
    // Only one wake runs at a time, and none runs while a spill write or read is under way.
    if (spill.waking || spill.writing || spill.reading)
        return;
    AppSnapshot::Resting resting = snapshot->resting();
    // A resting scene goes to the scene reader rather than to the background decode below.
    if (!resting.scene.isEmpty())
        readSceneBack(snapshot, std::exchange(resting.scene, QByteArray()),
                      resting.revisions[std::size_t(SnapshotPart::scene)]);
    if (resting.empty())
        return;
    spill.waking = true;
    // Pictures are decoded and map nodes built off the main thread; the results return through
    // onMain.
    background([self = QPointer<SnapshotList>(this), weak = std::weak_ptr(snapshot),
                resting = std::move(resting)] {
        std::optional<QImage> screen, depth;
        if (!resting.screen.isEmpty())
            screen = decodeDeviceImage(resting.screen);
        if (!resting.depth.isEmpty())
            depth = decodeDeviceImage(resting.depth);
        std::shared_ptr<const SpaceMapNodes> nodes;
        if (resting.map)
            nodes = std::make_shared<const SpaceMapNodes>(makeSpaceMapNodes(*resting.map));
        std::vector<SnapshotPart> failed;
        if (!resting.screen.isEmpty() && !screen)
            failed.push_back(SnapshotPart::screen);
        if (!resting.depth.isEmpty() && !depth)
            failed.push_back(SnapshotPart::depth);
        onMain([self, weak, screen = std::move(screen), depth = std::move(depth),
                nodes = std::move(nodes), failed, revisions = resting.revisions]() mutable {
            auto snapshot = weak.lock();
            if (!snapshot)
                return;
            snapshot->spill_.waking = false;
            if (self && !failed.empty())
                self->lost(*snapshot, failed, QStringLiteral("the picture no longer decodes"));
            // Results reach the snapshot only if it is still held; otherwise they are dropped.
            if (snapshot->spill_.holds > 0)
                snapshot->wake(std::move(screen), std::move(depth), std::move(nodes), revisions);
        });
    });
}

void SnapshotList::readSceneBack(const std::shared_ptr<AppSnapshot> &snapshot,
                                 const QByteArray &file, std::uint64_t revision) {
    // Without a scene reader the scene cannot come back and is reported as lost.
    if (!readScene_) {
        lost(*snapshot, {SnapshotPart::scene}, QStringLiteral("nothing reads scenes here"));
        return;
    }
    readScene_(file, [self = QPointer<SnapshotList>(this), weak = std::weak_ptr(snapshot),
                      revision](std::shared_ptr<sg::Node> scene, const QString &error) {
        auto snapshot = weak.lock();
        if (!self || !snapshot)
            return;
        // A null scene means the reader failed, and its error text goes into the report.
        if (!scene)
            self->lost(*snapshot, {SnapshotPart::scene}, error);
        else
            snapshot->putBackScene(std::move(scene), revision);
    });
}

void SnapshotList::lost(const AppSnapshot &snapshot, const std::vector<SnapshotPart> &parts,
                        const QString &why) {
    // Logs the snapshot's time label, its type, the parts lost and the reason.
    say(QStringLiteral("Snapshot %1 (%2): could not bring back its %3: %4")
            .arg(QString::fromStdString(snapshot.timeLabel()),
                 printable(QString::fromStdString(snapshot.type)), partNames(parts),
                 printable(why)));
}

std::shared_ptr<AppSnapshot> SnapshotList::make(SnapshotType type) {
    auto snapshot = std::make_shared<AppSnapshot>(type);
    const Clock::time_point at = now();
    // The first snapshot resets start_ and keeps its default time; each later one gets its seconds
    // since start_, for example 2.5 for one made 2.5 s after the first.
    if (list_.empty())
        start_ = at;
    else
        snapshot->time = std::chrono::duration<double>(at - start_).count();
    return snapshot;
}

std::shared_ptr<AppSnapshot> SnapshotList::lastSnapshot(SnapshotType type) const {
    say("lastSnapshot");
    const auto &list = list_;
    std::string wanted = toText(type);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const auto &snapshot = *it;
        // appORdepth matches the newest snapshot whose type is either "App" or "Depth"; other
        // types match their toText name.
        if (type == SnapshotType::appORdepth &&
            (snapshot->type == "App" || snapshot->type == "Depth"))
            return snapshot;
        if (snapshot->type == wanted)
            return snapshot;
    }
    say("NOT FOUND!");
    return nullptr;
}

} // namespace vv
