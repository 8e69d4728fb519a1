// What received snapshots cost the application, through the link's receive path as a device's
// messages take it (decoders, receive dispatcher, snapshot list), in the application's own context:
//
// - flood: snapshots of 20 MB of JSON each from an accepted device, arriving as fast as the link
//   decodes them (three at a time, each in a buffer of its own as the session hands them over).
//   Prints the resident memory before, at its peak, once the list has settled, and after the list
//   was cleared, against the snapshot memory budget (setting snapshotMemoryBudget, 1 GiB unless
//   `--budget MiB`), and what stays per snapshot against what arrived.
// - series: small snapshots (an AR context of about 3 KB) arriving one after the other with the
//   inspector window open, as a long repetitive series brings them. Prints the main thread's
//   longest pause and its processor time per snapshot (goal: no pause of 100 ms or more).
//
// Each prints the processor time of the process and of the main thread, the page faults and the
// load average. Run under a display:
//   xvfb-run -a -s "-screen 0 1600x1200x24" build/bench/bench/snapshots/bench_snapshots \
//       [flood COUNT | whole COUNT | series COUNT] [--budget MiB]
// Without arguments: a flood of 20 (within the budget), a flood of 100 (past it), 20 whole
// snapshots and a series of 1,000. bench/snapshots/run.sh runs them quiet and beside busy loops.
#include "DeviceSnapshot.h"
#include "PrivateHome.h"
#include "app/AppContext.h"
#include "app/SnapshotsView.h"
#include "peerlink/AppSnapshot.h"
#include "peerlink/SnapshotInspector.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/VavoziriMessage.h"
#include "peerlink/VeltoVR.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/process/Allocator.h"
#include "platform/process/Signals.h"
#include "platform/settings/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <time.h>

using namespace vv;

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

// Resident memory now, and the most it has been since resetPeak(), in bytes.
qsizetype statusBytes(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)))
                       .trimmed()
                       .split(' ')
                       .front()
                       .toLongLong() *
                   1024;
    return 0;
}
qsizetype residentBytes() {
    return statusBytes("VmRSS:");
}
qsizetype peakBytes() {
    return statusBytes("VmHWM:");
}
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

double mib(qsizetype bytes) {
    return double(bytes) / double(kMiB);
}

std::string loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    return file.readAll().split(' ').mid(0, 3).join(' ').toStdString();
}

double cpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Processor time, page faults and load over one measured stretch.
struct Work {
    double process = cpuMs(RUSAGE_SELF), mainThread = cpuMs(RUSAGE_THREAD);
    long minor = 0, major = 0;
    std::string load = loadAverage();
    Work() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        minor = u.ru_minflt;
        major = u.ru_majflt;
    }
    void print(const char *what, double units, const char *unit) const {
        Work now;
        std::printf("  %s: processor %.0f ms (main thread %.0f ms), %.1f ms per %s; page faults "
                    "%ld minor, %ld major; load %s -> %s\n",
                    what, now.process - process, now.mainThread - mainThread,
                    (now.process - process) / units, unit, now.minor - minor, now.major - major,
                    load.c_str(), now.load.c_str());
    }
};

peer::PeerInfo acceptedDevice() {
    peer::PeerInfo sender;
    sender.id = QStringLiteral("device-1");
    sender.name = QStringLiteral("Phone");
    sender.identity = QString(64, QLatin1Char('a'));
    settings::setValue(settings::acceptedPeers, QStringList{sender.identity});
    return sender;
}

// An AR context of about `bytes` bytes of compact JSON, as a phone sends it: a few fields and a
// long list of detected items.
QByteArray arContext(qsizetype bytes, int serial) {
    std::string text = "{\"session\":{\"state\":\"normal\",\"serial\":" + std::to_string(serial) +
                       "},\"location\":{\"city\":\"Z\\u00fcrich\"},\"items\":[";
    for (int i = 0; text.size() + 100 < size_t(bytes); ++i) {
        if (i)
            text += ',';
        text += "{\"name\":\"Item " + std::to_string(i) +
                "\",\"position\":[1.25,0.5,-3.75],\"visible\":true,\"tags\":[\"a\",\"b\"]}";
    }
    text += "]}";
    return QByteArray::fromStdString(text);
}

// Runs the event loop until done() holds or `ms` passed, asleep while nothing happens (a loop that
// spins would take a core from the threads measured, and count as the main thread's work).
bool waitFor(const std::function<bool()> &done, int ms) {
    QEventLoop loop;
    QTimer wake;
    wake.start(20);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

void pause(int ms) {
    waitFor([] { return false; }, ms);
}

// Resident memory once it has stopped falling for two seconds: spilled parts leave in the
// background, and the list gives freed memory back a second after the last snapshot (on a busy
// machine those threads wait for a core, so one quiet moment is not yet the end).
qsizetype settledResident() {
    pause(1500);
    qsizetype last = residentBytes();
    int still = 0;
    for (int i = 0; i < 150 && still < 10; ++i) {
        pause(200);
        const qsizetype now = residentBytes();
        still = now >= last - kMiB ? still + 1 : 0;
        last = std::min(last, now);
    }
    return last;
}

// What one snapshot is made of as it comes over the wire.
struct Shape {
    const char *name;
    std::vector<QByteArray> messages; // in the order they arrive
    qsizetype payload = 0;            // the bytes they carry, before their Base64
};

Shape jsonOnly() {
    constexpr qsizetype kJson = 20'000'000;
    return {"20 MB of JSON", {bench::messageBytes("SNAPSHOT", arContext(kJson, 0))}, kJson};
}

Shape wholeSnapshot() {
    Shape shape{"a whole snapshot (context, screenshot, scene, space map, user data)",
                bench::deviceSnapshotMessages()};
    for (const QByteArray &message : shape.messages)
        shape.payload += VavoziriMessage::fromJson(message)->data.value_or(QByteArray()).size();
    return shape;
}

// Every snapshot listed, and each whole one's scene read.
struct Arrivals {
    int scenes = 0;
    explicit Arrivals(SnapshotList &list) {
        QObject::connect(&list, &SnapshotList::changed, [this, &list](const auto &change) {
            if (change.kind != SnapshotList::Change::Insert)
                return;
            const AppSnapshot *s = list.list()[size_t(change.row)].get();
            QObject::connect(s, &AppSnapshot::sceneChanged,
                             [this, s] { scenes += bool(s->scene()); });
        });
    }
    bool all(const SnapshotList &list, int count, const Shape &shape) const {
        return int(list.list().size()) >= count && (shape.messages.size() == 1 || scenes >= count);
    }
};

void flood(int count, qsizetype budget, const Shape &shape) {
    AppContext context;
    const peer::PeerInfo sender = acceptedDevice();
    qsizetype wire = 0;
    for (const QByteArray &message : shape.messages)
        wire += message.size();
    std::printf("flood: %d snapshots of %s: %.1f MB carried in %.1f MB of messages each, budget "
                "%.0f MiB\n",
                count, shape.name, double(shape.payload) / 1e6, double(wire) / 1e6, mib(budget));
    pause(300);
    const qsizetype before = settledResident();

    resetPeak();
    Work work;
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    // Three snapshots on their way at a time, as the link decodes them; each message a buffer of
    // its own, made where the session makes it, off the main thread, and handed over in order.
    auto listed = [&] { return int(context.snapshots.list().size()); };
    const Arrivals arrivals(context.snapshots);
    const bool arrived = waitFor(
        [&] {
            while (sent < count && sent - listed() < 3) {
                ++sent;
                background([&context, &shape, &sender] {
                    std::vector<QByteArray> copies;
                    for (const QByteArray &m : shape.messages)
                        copies.emplace_back(m.constData(), m.size());
                    onMain([&context, copies, &sender] {
                        for (const QByteArray &copy : copies)
                            context.link.handleReceivedData(copy, sender);
                    });
                });
            }
            return arrivals.all(context.snapshots, count, shape);
        },
        600000);
    const double floodMs = double(clock.elapsed());
    const qsizetype steady = settledResident();
    const qsizetype peak = peakBytes();
    const qsizetype arrivedBytes = qsizetype(count) * shape.payload;
    work.print("flood", double(arrivedBytes) / 1e9, "GB arrived");
    std::printf("  %zu snapshots in %.1f s%s; resident: before %.0f MiB, peak %.0f MiB, settled "
                "%.0f MiB; the list counts %.0f MiB held\n",
                context.snapshots.list().size(), floodMs / 1e3,
                arrived ? "" : " (NOT all of them complete)", mib(before), mib(peak), mib(steady),
                mib(qsizetype(context.snapshots.residentBytes())));
    std::printf("  settled - before = %.0f MiB for %.0f MiB arrived: %.2f x what arrived (goal "
                "1.20 x, ratio %.2f); against the budget: peak %.2f x, settled %.2f x\n",
                mib(steady - before), mib(arrivedBytes),
                double(steady - before) / double(arrivedBytes),
                double(steady - before) / double(arrivedBytes) / 1.2,
                double(peak - before) / double(budget), double(steady - before) / double(budget));

    // The oldest snapshot, its parts in the spill file when the flood passed the budget, selected
    // as a user would: the time until its text is shown, and the main thread's part in it.
    {
        SnapshotInspector inspector(context.snapshots, context.link);
        const double cpu = cpuMs(RUSAGE_THREAD);
        QElapsedTimer shown;
        shown.start();
        inspector.select(context.snapshots.list().front());
        waitFor([&] { return !inspector.jsonText().empty(); }, 60000);
        std::printf(
            "  the oldest snapshot selected: its text (%.1f MB laid out) shown after %lld ms, "
            "%.0f ms of them on the main thread\n",
            double(inspector.jsonText().size()) / 1e6, static_cast<long long>(shown.elapsed()),
            cpuMs(RUSAGE_THREAD) - cpu);
    }

    context.snapshots.clear();
    const qsizetype cleared = settledResident();
    std::printf("  after clearing the list: %.0f MiB (%.0f MiB above before)\n", mib(cleared),
                mib(cleared - before));
}

// The main thread's longest pause while `count` small snapshots arrive with the inspector open,
// one message per turn of the event loop.
void series(int count) {
    AppContext context;
    const peer::PeerInfo sender = acceptedDevice();
    SnapshotsView view(context);
    view.resize(520, 800);
    view.show();
    if (!waitFor([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }, 10000))
        std::printf("series: the inspector window did not show\n");
    std::vector<QByteArray> messages;
    for (int i = 0; i < 16; ++i)
        messages.push_back(bench::messageBytes("SNAPSHOT", arContext(3000, i)));
    std::printf("series: %d snapshots of %lld bytes of JSON, inspector open\n", count,
                static_cast<long long>(arContext(3000, 0).size()));

    QElapsedTimer gap, clock;
    qint64 longest = 0, longestAt = 0;
    std::vector<qint64> pauses;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 pause = gap.nsecsElapsed();
        gap.start();
        pauses.push_back(pause);
        if (pause > longest) {
            longest = pause;
            longestAt = qint64(context.snapshots.list().size());
        }
    });
    int sent = 0;
    QTimer feed;
    feed.setInterval(0);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (sent < count)
            context.link.handleReceivedData(messages[size_t(sent++) % messages.size()], sender);
    });
    // The first snapshot arrives and is selected before the clock starts: the user looks at one
    // while the series goes on (showing it the first time readies the editor, a pause of its own).
    context.link.handleReceivedData(messages[0], sender);
    sent = 1;
    waitFor([&] { return !context.snapshots.list().empty(); }, 10000);
    view.inspector().select(context.snapshots.list().front());
    pause(500);
    Work work;
    clock.start();
    gap.start();
    tick.start();
    feed.start();
    waitFor([&] { return int(context.snapshots.list().size()) >= count; }, 3600000);
    // The last rows drawn.
    pause(100);
    tick.stop();
    feed.stop();
    const double ms = double(clock.elapsed());
    work.print("series", double(count), "snapshot");
    std::sort(pauses.begin(), pauses.end());
    const auto at = [&](double q) {
        return pauses.empty() ? 0.0 : double(pauses[size_t(q * double(pauses.size() - 1))]) / 1e6;
    };
    std::printf("  %zu snapshots in %.1f s; main thread's longest pause %.1f ms (at row %lld), "
                "99th percentile %.1f ms, median %.2f ms; goal under 100 ms: %s\n",
                context.snapshots.list().size(), ms / 1e3, double(longest) / 1e6,
                static_cast<long long>(longestAt), at(0.99), at(0.5),
                longest < 100'000'000 ? "met" : "NOT met");
    std::printf("  selection kept: %s\n",
                view.inspector().selectedShot() == context.snapshots.list().front() ? "yes" : "NO");
}

} // namespace

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    // As the application does: freed memory is kept for reuse up to a bound.
    vv::keepFreedMemoryForReuse();
    // As the application does: freed memory is kept for reuse up to a bound.
    vv::keepFreedMemoryForReuse();
    // Settings (the accepted device, the budget) in a home of our own.
    const vv::bench::PrivateHome home;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    QApplication::setOrganizationName(QStringLiteral("Velto Vavoziri"));
    settings::setValue(settings::peerMulticast, false);
    settings::setValue(settings::peerBindAddress, QStringLiteral("127.0.0.1"));
    settings::setValue(settings::autoConnect, false);

    std::string what;
    int count = 0;
    qsizetype budgetMiB = 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--budget" && i + 1 < argc)
            budgetMiB = std::stoll(argv[++i]);
        else if (what.empty())
            what = arg;
        else
            count = std::stoi(arg);
    }
    settings::setValue(QStringLiteral("snapshotMemoryBudget"), budgetMiB);
    const qsizetype budget = budgetMiB * kMiB;
    if (what.empty() || what == "flood") {
        for (int n : count ? std::vector<int>{count} : std::vector<int>{20, 100})
            flood(n, budget, jsonOnly());
    }
    if (what.empty() || what == "whole")
        flood(count ? count : 20, budget, wholeSnapshot());
    if (what.empty() || what == "series")
        series(count ? count : 1000);
    return 0;
}
