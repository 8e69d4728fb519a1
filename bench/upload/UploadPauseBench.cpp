// The longest pause of the main thread while uploads of many tiny files arrive at the run route:
// 15,000 one-byte parts in one request of 2.09 MB (under the 2 MiB body limit), the shape that
// once kept the window busy for 18 minutes. The project window's tree (its model and a view that
// shows it, the run folder open) is on screen, so each tree update costs what it costs in the
// application. Goal: no pause of 100 ms or more; ratio_to_goal is the longest pause divided by
// 100 ms. Beside each pause, the main thread's own CPU time in it: on a loaded machine the thread
// also waits for a core, and the CPU time is what the work cost.
//
// Three runs of three uploads each to /run/scan: with the part limit raised to 15,000 (every
// file stored, the tree growing to 15,003 rows), at the default limit (the request refused with
// 413, nothing stored), and 1,000 parts at the default limit (the largest upload it stores, into
// the tree the first run left). The project folder lies in /dev/shm where there is one, so the
// disk's syncs do not stretch the requests (they run off the main thread either way). Each run
// prints the time and CPU time per upload (the whole process, and the main thread with its idle
// turns) and the load average.
//
// Offscreen, no display needed: build/bench/bench/upload/bench_upload_pause (bench/upload/run.sh
// runs it as the machine is and with every core busy).

#include "BenchClock.h"
#include "PrivateHome.h"
#include "app/ProjectTreeModel.h"
#include "platform/process/Signals.h"
#include "platform/settings/Settings.h"
#include "server/FileDataDecoder.h"
#include "server/FileServer.h"
#include "support/Loopback.h"
#include "workspace/Project.h"
#include "workspace/Selected.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using vv::bench::loadAverage;
using vv::bench::processCpuSeconds;
using vv::bench::threadCpuSeconds;

using namespace std::chrono_literals;

constexpr double kGoalMs = 100;
FILE *figures = stdout;
constexpr int kUploads = 3;

std::string uploadRequest(int parts) {
    const std::string boundary(vv::FileDataDecoder::kBoundary);
    std::string body;
    for (int i = 0; i < parts; ++i)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"P\"; filename=\"p" +
                std::to_string(i) + ".bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                char('a' + i % 26) + "\r\n";
    body += "--" + boundary + "--\r\n";
    return "POST /run/scan HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: multipart/form-data; boundary=" +
           boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The gaps between the turns of the main thread's event loop, taken by a timer that asks to run
// every millisecond: a turn that takes long shows as a long gap. Each gap also has the main
// thread's CPU time in it: on a loaded machine a gap can be long while the thread waits for a core,
// and the CPU time is what the work itself cost.
class PauseMeter {
public:
    struct Pause {
        double wallMs = 0;
        double cpuMs = 0;
    };

    PauseMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double cpu = threadCpuSeconds() * 1000;
            if (clock_.isValid()) {
                const Pause gap{clock_.nsecsElapsed() / 1e6, cpu - cpuAtTick_};
                if (gap.wallMs > longest_.wallMs)
                    longest_ = gap;
                if (gap.cpuMs > costliest_.cpuMs)
                    costliest_ = gap;
            }
            clock_.start();
            cpuAtTick_ = cpu;
        });
    }
    void start() {
        longest_ = costliest_ = {};
        clock_.invalidate();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    // The longest gap, and the gap in which the main thread used the most CPU time.
    const Pause &longest() const { return longest_; }
    const Pause &costliest() const { return costliest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double cpuAtTick_ = 0;
    Pause longest_;
    Pause costliest_;
};

struct Run {
    const char *title;
    int parts;
    int partLimit;        // 0: the default
    const char *expected; // the status line the server must answer
};

void measure(const Run &run, uint16_t port) {
    vv::settings::setValue(vv::settings::fileServerPartLimit,
                           run.partLimit
                               ? QVariant(run.partLimit)
                               : vv::settings::defaultValue(vv::settings::fileServerPartLimit));
    const std::string request = uploadRequest(run.parts);
    PauseMeter meter;
    const double cpuBefore = processCpuSeconds(), mainBefore = threadCpuSeconds();
    const double loadBefore = loadAverage();
    QElapsedTimer clock;
    clock.start();
    meter.start();
    int wrong = 0;
    for (int i = 0; i < kUploads; ++i) {
        std::atomic<bool> done{false};
        std::string answer;
        std::thread client([&] {
            answer = vv::test::rawExchange(port, request, false, 0, 300s);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        client.join();
        if (answer.rfind(run.expected, 0) != 0)
            ++wrong;
    }
    QCoreApplication::processEvents();
    meter.stop();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = processCpuSeconds() - cpuBefore, main = threadCpuSeconds() - mainBefore;
    const PauseMeter::Pause &longest = meter.longest(), &costliest = meter.costliest();
    std::fprintf(figures,
                 "%s\n  %d uploads of %d parts (%zu bytes each): longest main-thread pause %.1f ms "
                 "(goal < %.0f ms, ratio_to_goal %.2f), main-thread CPU time in it %.1f ms; most "
                 "main-thread CPU time in one turn %.1f ms (of %.1f ms)\n  per upload %.3f s, CPU "
                 "%.3f s (main thread %.3f s, its idle turns included); load average %.1f before, "
                 "%.1f after%s\n",
                 run.title, kUploads, run.parts, request.size(), longest.wallMs, kGoalMs,
                 longest.wallMs / kGoalMs, longest.cpuMs, costliest.cpuMs, costliest.wallMs,
                 seconds / kUploads, cpu / kUploads, main / kUploads, loadBefore, loadAverage(),
                 wrong ? " -- WRONG ANSWERS" : "");
    std::fflush(figures);
}

} // namespace

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The benchmark changes a setting: never the user's.
    const vv::bench::PrivateHome home;
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    QApplication::setOrganizationName(QStringLiteral("Velto Vavoziri"));
    // The route prints two lines per part; the figures go to the real standard output, the
    // route's lines to /dev/null.
    std::fflush(stdout);
    figures = fdopen(dup(STDOUT_FILENO), "w");
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);

    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir dir(QDir(shm).exists() ? shm + QStringLiteral("/vv-bench-upload-XXXXXX")
                                         : QDir::tempPath() + QStringLiteral("/vv-bench-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("project"));
    QDir().mkpath(folder);
    std::fprintf(figures, "project folder %s; %u cores\n", qPrintable(folder),
                 std::thread::hardware_concurrency());

    auto project = vv::Project::create();
    project->setProjectURL(QUrl::fromLocalFile(folder));
    project->ensureDefaultNodes();
    vv::Selected selected;
    selected.setProject(project);
    vv::ProjectTreeModel model(project);
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(300, 800);
    view.show();
    // The run folder open, as the window keeps what the user opened across tree updates: every
    // stored file is a row the view lays out.
    QObject::connect(&model, &QAbstractItemModel::modelReset, &view, [&view] { view.expandAll(); });

    const uint16_t port = vv::test::freeLoopbackPort();
    vv::FileServer server(folder, QStringLiteral("127.0.0.1"), port, false,
                          selected.projectProvider());
    server.setEventLoops(2);
    server.start();
    QElapsedTimer started;
    started.start();
    while (!server.isRunning() && started.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!server.isRunning()) {
        std::fprintf(stderr, "the file server did not start\n");
        return 1;
    }

    const Run runs[] = {
        {"15,000 one-byte parts, all stored (part limit raised to 15,000)", 15000, 15000,
         "HTTP/1.1 200"},
        {"15,000 one-byte parts at the default part limit (refused: 413, nothing stored)", 15000, 0,
         "HTTP/1.1 413"},
        {"1,000 one-byte parts at the default part limit (stored)", 1000, 0, "HTTP/1.1 200"},
    };
    for (const Run &run : runs)
        measure(run, port);
    server.stop();
    return 0;
}
