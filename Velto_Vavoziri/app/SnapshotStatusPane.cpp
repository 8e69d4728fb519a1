/*
 * Builds a pane with a toolbar holding one repeat action, pushed to the right by an expanding
 * spacer, over an EmptyStatePane whose "heading" label shows how many snapshots the list holds.
 * The constructor wires the link's repeatingChanged to showRepeat and the list's listChanged to
 * showCount. It then calls both once, so the icon and the count are right before any signal
 * arrives. heading() reads that same label back.
 */
#include "app/SnapshotStatusPane.h"

#include "app/EmptyStatePane.h"
#include "app/ui/Icons.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/VeltoVR.h"

#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

namespace vv {

SnapshotStatusPane::SnapshotStatusPane(VeltoVR &link, SnapshotList &snapshots, QWidget *parent)
    : QWidget(parent), link_(link), snapshots_(snapshots) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *toolbar = new QToolBar;
    toolbar->setIconSize(QSize(18, 18));
    auto *space = new QWidget;
    // The expanding spacer takes all free width, so the single action sits at the right end of the
    // toolbar.
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(space);
    repeat_ = toolbar->addAction(QString());
    connect(repeat_, &QAction::triggered, this, &SnapshotStatusPane::toggleRepetitiveSnapshots);
    layout->addWidget(toolbar);

    auto *body = new EmptyStatePane(
        QString(), QStringLiteral("Snapshots of the device's AR session arrive here. This build of "
                                  "Velto Vavoziri does not show their contents yet."));
    // The label is found by its object name inside the EmptyStatePane; findChild gives null if no
    // child has that name, and showCount and heading() dereference it without a check.
    heading_ = body->findChild<QLabel *>(QStringLiteral("heading"));
    layout->addWidget(body, 1);

    connect(&link_, &VeltoVR::repeatingChanged, this, &SnapshotStatusPane::showRepeat);
    connect(&snapshots_, &SnapshotList::listChanged, this, &SnapshotStatusPane::showCount);
    // The current state is shown once here, because the signals only report later changes.
    showRepeat(link_.isRepeating());
    showCount();
}

void SnapshotStatusPane::toggleRepetitiveSnapshots() {
    if (link_.isRepeating()) {
        link_.setRepeating(false);
        return;
    }
    link_.setRepeating(true);
    link_.getSnapshot(true);
}

void SnapshotStatusPane::showRepeat(bool on) {
    repeat_->setIcon(
        icon(on ? QStringLiteral("stop.fill") : QStringLiteral("ipad.landscape.badge.play")));
    repeat_->setToolTip(on ? QStringLiteral("Stop")
                           : QStringLiteral("Start repetitive Velto VR Snapshots"));
}

void SnapshotStatusPane::showCount() {
    const auto count = snapshots_.list().size();
    // Worked cases: 0 gives "No Snapshots", 1 gives "1 Snapshot", 3 gives "3 Snapshots".
    heading_->setText(count == 0   ? QStringLiteral("No Snapshots")
                      : count == 1 ? QStringLiteral("1 Snapshot")
                                   : QStringLiteral("%1 Snapshots").arg(count));
}

QString SnapshotStatusPane::heading() const {
    return heading_->text();
}

} // namespace vv
