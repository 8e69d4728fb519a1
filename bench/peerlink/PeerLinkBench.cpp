// Round trip of a 16 MB payload: the link (encodeAndSend: JSON and Base64, frame, TLS) sends it
// to an echo peer, which sends the bytes back; the link decodes them (TLS, frame, JSON, Base64)
// and its message handler gets the message on the main thread. Everything runs over loopback with
// TLS; multicast is off.
//
// Beside it, in the same run, the bare session (the raw TLS transport) sends the same number of
// bytes as the link puts on the wire (4/3 of the payload, as its Base64 text) and has them echoed
// back. For both: the first 10 trips of a fresh link, then steady trips, a trip of each in turns
// (so both see the same load), each with the median and spread of the trips, MB/s of payload,
// processor time per trip (both ends, all threads: both peers live in this process) and page
// faults per trip. The steady goal compares medians: a few trips slowed by the machine's other
// work should not decide it.
//
// Then the cost of a small message: 1,000 small messages sent and answered one after another,
// through the link and through the bare session, with the median and worst round trip and the
// processor time per round trip (both ends, all threads).
#include "BenchClock.h"
#include "Quantile.h"
#include "RunEvents.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/PartHelpers.h"
#include "peerlink/VeltoVR.h"
#include "platform/process/Allocator.h"
#include "platform/process/Signals.h"
#include "platform/settings/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace vv;

namespace {

using vv::bench::loadAverage;
using vv::bench::pageFaults;
using vv::bench::processCpuSeconds;

constexpr qsizetype kPayload = 16 * 1024 * 1024;
// First trips of a fresh link, in MB/s of payload; steady trips, as a share of the raw
// transport's MB/s in the same run.
constexpr double kGoalMBs = 300.0;
constexpr double kGoalSteadyRatio = 0.95;
constexpr int kFirstTrips = 10;
// Steady trips: this many of each, the link's and the raw transport's taken in turns.
constexpr int kSteadyTrips = 50;
// Small messages: how many go back and forth, and the goal for the median round trip.
constexpr int kSmallRounds = 1000;
constexpr double kGoalSmallMs = 1.0;

// Processor time of each of the process's threads so far, in ms, added up by thread name (the
// two peers' io threads share theirs): for telling where a trip's processor time goes.
std::map<std::string, double> threadCpuMs() {
    std::map<std::string, double> out;
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return out;
    while (const dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        double ns = 0;
        std::ifstream comm(task + "/comm"), sched(task + "/schedstat");
        if (std::getline(comm, name) && (sched >> ns))
            out[name] += ns / 1e6;
    }
    closedir(dir);
    return out;
}

// The round trips of one side (the link's or the raw transport's): each trip's wall time,
// processor time and page faults, for medians and spread as well as totals.
struct Trips {
    std::vector<double> ms, cpuMs;
    std::map<std::string, double> threadMs; // processor time of each thread, added up
    long faults = 0;
    bool failed = false;
    bool eachTrip = false; // print each trip's figures on stderr
    const char *name = "";

    // One trip, unless an earlier one failed.
    void run(const std::function<bool()> &roundTrip) {
        if (failed)
            return;
        // Read before the trip's own figures start, and after they end: not counted in them.
        const auto threadsBefore = threadCpuMs();
        const double tripCpu = processCpuSeconds();
        const long tripFaults = pageFaults();
        timespec from{};
        clock_gettime(CLOCK_MONOTONIC, &from);
        QElapsedTimer trip;
        trip.start();
        failed = !roundTrip();
        ms.push_back(double(trip.nsecsElapsed()) / 1e6);
        cpuMs.push_back((processCpuSeconds() - tripCpu) * 1e3);
        faults += pageFaults() - tripFaults;
        for (const auto &[thread, spent] : threadCpuMs()) {
            const auto before = threadsBefore.find(thread);
            threadMs[thread] += spent - (before == threadsBefore.end() ? 0 : before->second);
        }
        // The monotonic clock's time of the trip's start, for finding it in a profile
        // (perf record -k CLOCK_MONOTONIC, then perf report --time).
        if (eachTrip)
            std::fprintf(stderr,
                         "  %s trip %zu: %.1f ms, processor time %.1f ms, %ld page faults "
                         "(from %.6f s)\n",
                         name, ms.size() - 1, ms.back(), cpuMs.back(), pageFaults() - tripFaults,
                         double(from.tv_sec) + double(from.tv_nsec) / 1e9);
    }
    int count() const { return int(ms.size()); }
    static double sum(const std::vector<double> &v) {
        double s = 0;
        for (double x : v)
            s += x;
        return s;
    }
    // The value below which a share q of the trips lie.
    double mbs() const { return count() * double(kPayload) / 1e6 / (sum(ms) / 1e3); }
    double medianMs() const { return bench::quantile(ms, 0.5); }
    double medianMbs() const { return double(kPayload) / 1e6 / (medianMs() / 1e3); }
    double cpuMsPerTrip() const { return sum(cpuMs) / count(); }
    double medianCpuMs() const { return bench::quantile(cpuMs, 0.5); }
    double faultsPerTrip() const { return double(faults) / count(); }
};

void printTrips(const char *what, const Trips &t) {
    std::printf("%-20s median %4.0f MB/s (mean %4.0f); trip min %5.1f, median %5.1f, 90th "
                "percentile %5.1f, max %5.1f ms; processor time median %5.1f ms per trip (mean "
                "%5.1f; both ends, all threads); %5.0f page faults per trip%s\n",
                what, t.medianMbs(), t.mbs(), bench::quantile(t.ms, 0), t.medianMs(),
                bench::quantile(t.ms, 0.9), bench::quantile(t.ms, 1), t.medianCpuMs(),
                t.cpuMsPerTrip(), t.faultsPerTrip(),
                t.failed ? " (an echo did not come back)" : "");
    std::printf("%-20s processor time per trip by thread:", "");
    for (const auto &[name, spent] : t.threadMs)
        if (spent / t.count() >= 0.05)
            std::printf(" %s %.1f ms,", name.c_str(), spent / t.count());
    std::printf("\n");
}

// Trips of the link and of the raw transport taken in turns, one trip each, the side that goes
// first changing every turn (raw, link, link, raw, ...): a change in the machine's load lands on
// both sides alike, and neither always goes first after the other's trip.
void alternate(int trips, Trips &raw, const std::function<bool()> &bare, Trips &link,
               const std::function<bool()> &linkTrip) {
    for (int i = 0; i < trips; ++i) {
        if (i % 2 == 0) {
            raw.run(bare);
            link.run(linkTrip);
        } else {
            link.run(linkTrip);
            raw.run(bare);
        }
    }
}

// How the link's trips compare with the raw transport's taken beside them: the ratio of the
// median trips' MB/s, and the median of the ratios of each turn's two trips. With the range in
// which 90 % of the first ratio's values fall when the turns are drawn again at random (with
// replacement): where the machine's load makes trips vary, one run's ratio is only known to
// within that range.
struct Comparison {
    double medianRatio, low, high, turnRatio, cpuRatio;
};
Comparison compare(const Trips &link, const Trips &raw) {
    const std::size_t n = std::min(link.ms.size(), raw.ms.size());
    std::vector<double> turns;
    for (std::size_t i = 0; i < n; ++i)
        turns.push_back(raw.ms[i] / link.ms[i]);
    std::vector<double> drawn;
    QRandomGenerator rng(11);
    Trips l, r;
    for (int k = 0; k < 1000 && n > 0; ++k) {
        l.ms.clear();
        r.ms.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = rng.bounded(quint32(n));
            l.ms.push_back(link.ms[at]);
            r.ms.push_back(raw.ms[at]);
        }
        drawn.push_back(r.medianMs() / l.medianMs());
    }
    return {link.medianMbs() / raw.medianMbs(), bench::quantile(drawn, 0.05),
            bench::quantile(drawn, 0.95), bench::quantile(turns, 0.5),
            link.medianCpuMs() / raw.medianCpuMs()};
}

// Runs the main loop until done() holds or 20 s passed. The loop sleeps while it waits (spinning
// it would take a core from the threads being measured); wake() ends a wait early.
struct Waiter {
    QEventLoop *loop = nullptr;
    void wake() {
        if (loop)
            loop->quit();
    }
    bool wait(const std::function<bool()> &done) {
        QEventLoop l;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &l, &QEventLoop::quit);
        timeout.start(20000);
        loop = &l;
        while (!done() && timeout.isActive())
            l.exec();
        loop = nullptr;
        return done();
    }
};

struct Rig {
    std::unique_ptr<peer::PeerSession> echo;
    bool gotBack = false;
    qsizetype expected = kPayload; // the size of the echo awaited
    QByteArray payload;
    Waiter waiter;
    AppPeerList peers;
    VeltoVR link{peers, {}};

    Rig() {
        payload.resize(kPayload);
        QRandomGenerator rng(7);
        rng.fillRange(reinterpret_cast<quint32 *>(payload.data()), kPayload / 4);

        peer::SessionConfig c;
        c.displayName = QStringLiteral("Echo");
        c.identity = peer::PeerIdentity::createEphemeral();
        c.listenAddress = c.beaconAddress = "127.0.0.1";
        c.beaconPort = 0;
        c.multicast = false;
        c.acceptEveryone = true;
        peer::SessionCallbacks cb;
        // The device's side is not ours to measure: it returns the bytes as they came.
        cb.received = [this](const QByteArray &bytes, const peer::PeerInfo &from) {
            echo->send(bytes, {from.id});
        };
        echo = std::make_unique<peer::PeerSession>(std::move(c), std::move(cb));
        echo->start();

        settings::setValue(settings::acceptedPeers,
                           QStringList{echo->config().identity->fingerprint()});
        settings::setValue(settings::peerMulticast, false);
        settings::setValue(settings::peerBindAddress, QStringLiteral("127.0.0.1"));
        settings::setValue(settings::peerBeaconPort, 0);
        settings::setValue(settings::peerUnicastTargets,
                           QStringLiteral("127.0.0.1:%1").arg(echo->beaconPort()));
        link.setMessageHandler([this](const VavoziriMessage &m, const peer::PeerInfo &) {
            if (m.type == QLatin1String("ECHO")) {
                gotBack = m.data && m.data->size() == expected;
                waiter.wake();
            }
        });
        link.start();
        QElapsedTimer t;
        t.start();
        while (!link.isConnected() && t.elapsed() < 10000)
            vv::bench::runEventsFor(50);
        // The device announces nothing here; give the session a moment to open (asleep: a
        // spinning loop would take a core from the threads measured next).
        while (t.elapsed() < 1500)
            vv::bench::runEventsFor(50);
    }

    bool roundTrip(const QByteArray &data) {
        gotBack = false;
        expected = data.size();
        if (!link.encodeAndSend(
                VavoziriMessage{QStringLiteral("ECHO"), QStringLiteral("VAVOZIRI"), std::nullopt},
                data))
            return false;
        return waiter.wait([this] { return gotBack; });
    }
    bool roundTrip() { return roundTrip(payload); }
};

Rig *rig = nullptr;

// The same bytes without the message coding: the link's own encoding is one Base64 JSON string,
// so this sends 4/3 of the payload each way, as the full round trip does.
struct RawRig {
    std::unique_ptr<peer::PeerSession> a, b;
    QString bId;
    bool back = false;
    QByteArray bytes;
    Waiter waiter;

    explicit RawRig(qsizetype size = kPayload / 3 * 4) {
        bytes = QByteArray(size, 'A');
        auto make = [](const QString &name, std::vector<peer::Endpoint> targets,
                       peer::SessionCallbacks cb) {
            peer::SessionConfig c;
            c.displayName = name;
            c.identity = peer::PeerIdentity::createEphemeral();
            c.listenAddress = c.beaconAddress = "127.0.0.1";
            c.beaconPort = 0;
            c.multicast = false;
            c.acceptEveryone = true;
            c.unicastTargets = std::move(targets);
            auto s = std::make_unique<peer::PeerSession>(std::move(c), std::move(cb));
            s->start();
            return s;
        };
        peer::SessionCallbacks echo;
        echo.received = [this](const QByteArray &data, const peer::PeerInfo &from) {
            b->send(data, {from.id});
        };
        b = make(QStringLiteral("B"), {}, echo);
        peer::SessionCallbacks mine;
        mine.received = [this](const QByteArray &data, const peer::PeerInfo &) {
            back = data.size() == bytes.size();
            waiter.wake();
        };
        a = make(QStringLiteral("A"), {{"127.0.0.1", b->beaconPort()}}, mine);
        bId = b->localId();
        QElapsedTimer t;
        t.start();
        // The echo goes back once b has the link too.
        while (!(a->isConnected(bId) && b->isConnected(a->localId())) && t.elapsed() < 10000)
            vv::bench::runEventsFor(50);
    }

    bool roundTrip() {
        back = false;
        if (!a->send(bytes, {bId}).empty())
            return false;
        return waiter.wait([this] { return back; });
    }
};

RawRig *rawRig = nullptr;

void BM_RawTransport16MB(benchmark::State &state) {
    for (auto _ : state) {
        if (!rawRig->roundTrip()) {
            state.SkipWithError("the echo did not come back");
            break;
        }
    }
    state.counters["MB/s"] = benchmark::Counter(double(state.iterations()) * kPayload / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawTransport16MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_RoundTrip16MB(benchmark::State &state) {
    for (auto _ : state) {
        if (!rig->roundTrip()) {
            state.SkipWithError("the echo did not come back");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
    state.counters["MB/s"] = benchmark::Counter(double(state.iterations()) * kPayload / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTrip16MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The message coding alone (one side's share of the round trip), for telling coding from
// transport; its processor time counts every thread the coding uses. Both with as many helpers
// as the link's decoders have.
void BM_Encode16MB(benchmark::State &state) {
    const VavoziriMessage m{QStringLiteral("ECHO"), QStringLiteral("VAVOZIRI"), rig->payload};
    PartHelpers helpers(VeltoVR::kDecodeHelpers);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.toJson(&helpers));
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}
BENCHMARK(BM_Encode16MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_Decode16MB(benchmark::State &state) {
    const QByteArray bytes =
        VavoziriMessage{QStringLiteral("ECHO"), QStringLiteral("VAVOZIRI"), rig->payload}.toJson();
    PartHelpers helpers(VeltoVR::kDecodeHelpers);
    for (auto _ : state) {
        auto m = VavoziriMessage::fromJson(bytes, nullptr, nullptr, &helpers);
        if (!m || m->data->size() != kPayload) {
            state.SkipWithError("the message did not decode");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}
BENCHMARK(BM_Decode16MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Sends kSmallRounds small messages one after another, each once the answer to the one before
// came back. Gives the line that says the median and worst round trip and the processor time per
// round trip.
std::string smallRoundTrips(const char *what, const std::function<bool()> &roundTrip) {
    std::vector<double> ms;
    ms.reserve(kSmallRounds);
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer t;
    for (int i = 0; i < kSmallRounds; ++i) {
        t.start();
        if (!roundTrip())
            return std::string(what) + ": the answer to message " + std::to_string(i) +
                   " did not come back";
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double cpuMs = (processCpuSeconds() - cpuBefore) * 1000.0 / kSmallRounds;
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    double load[1] = {0};
    getloadavg(load, 1);
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s, %d small messages sent and answered one after another: median %.3f ms "
                  "(goal %.1f ms, ratio %.2f), 99th percentile %.3f ms, worst %.3f ms; "
                  "processor time %.3f ms per round trip (both ends, all threads); "
                  "load %.1f on %u cores",
                  what, kSmallRounds, median, kGoalSmallMs, median / kGoalSmallMs,
                  ms[ms.size() * 99 / 100], ms.back(), cpuMs, load[0],
                  std::thread::hardware_concurrency());
    return line;
}

// The link prints a line for each message it sends: while small messages are measured the lines
// go nowhere, so that the terminal's speed is no part of the figure (the writes still are).
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int saved_ = ::dup(STDOUT_FILENO);
};

void printSmallMessageFigures(Rig &r) {
    const QByteArray small = QByteArrayLiteral("a small message");
    RawRig raw(small.size());
    std::string link, session;
    {
        QuietStdout quiet;
        link = smallRoundTrips("peerlink", [&] { return r.roundTrip(small); });
        session = smallRoundTrips("peer session alone", [&] { return raw.roundTrip(); });
    }
    std::printf("%s\n%s\n", link.c_str(), session.c_str());
}

} // namespace

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    // As the application does: freed memory is kept for reuse up to a bound.
    vv::keepFreedMemoryForReuse();
    QStandardPaths::setTestModeEnabled(true); // never touch the user's settings or identity
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velto Vavoziri"));
    benchmark::Initialize(&argc, argv);
    Rig r;
    rig = &r;
    if (!r.link.isConnected()) {
        std::fprintf(stderr, "the echo peer did not connect\n");
        return 1;
    }
    // The small messages alone, for measuring them again and again.
    if (argc > 1 && std::strcmp(argv[1], "--small-messages-only") == 0) {
        printSmallMessageFigures(r);
        return 0;
    }
    // The first trips alone, each trip's figures printed, for profiling them.
    const bool firstOnly = argc > 1 && std::strcmp(argv[1], "--first-trips-only") == 0;
    // Every trip's figures printed, the steady ones too.
    const bool eachTrip = firstOnly || (argc > 1 && std::strcmp(argv[1], "--each-trip") == 0);
    RawRig raw;
    rawRig = &raw;
    if (!raw.a->isConnected(raw.bId)) {
        std::fprintf(stderr, "the raw transport's peers did not connect\n");
        return 1;
    }
    const auto link = [&r] { return r.roundTrip(); };
    const auto bare = [&raw] { return raw.roundTrip(); };
    // The link prints a line per message it sends: not while it is measured.
    Trips linkFirst, rawFirst, linkSteady, rawSteady;
    for (Trips *t : {&linkFirst, &linkSteady})
        t->name = "peerlink";
    for (Trips *t : {&rawFirst, &rawSteady})
        t->name = "raw";
    double loadFirst, loadSteady;
    {
        QuietStdout quiet;
        loadFirst = loadAverage();
        for (Trips *t : {&linkFirst, &rawFirst, &linkSteady, &rawSteady})
            t->eachTrip = eachTrip;
        alternate(kFirstTrips, rawFirst, bare, linkFirst, link);
        loadSteady = loadAverage();
        alternate(firstOnly ? 0 : kSteadyTrips, rawSteady, bare, linkSteady, link);
        loadSteady = (loadSteady + loadAverage()) / 2;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("16 MB round trips over TLS on loopback (the raw transport carries the link's "
                "4/3 of the payload), a trip of each in turns\n");
    std::printf("first %d trips, load %.1f on %u cores:\n", kFirstTrips, loadFirst, cores);
    printTrips("  peerlink", linkFirst);
    printTrips("  raw TLS transport", rawFirst);
    std::printf("  peerlink first trips: %.0f MB/s (goal %.0f MB/s, ratio %.2f); %.2f of the raw "
                "transport's MB/s, %.2f of its processor time\n",
                linkFirst.mbs(), kGoalMBs, linkFirst.mbs() / kGoalMBs,
                linkFirst.mbs() / rawFirst.mbs(),
                linkFirst.cpuMsPerTrip() / rawFirst.cpuMsPerTrip());
    std::fflush(stdout);
    if (firstOnly)
        return 0;
    std::printf("steady, %d trips each, load %.1f on %u cores:\n", kSteadyTrips, loadSteady, cores);
    printTrips("  peerlink", linkSteady);
    printTrips("  raw TLS transport", rawSteady);
    const Comparison steady = compare(linkSteady, rawSteady);
    std::printf("  peerlink steady: %.2f of the raw transport's median MB/s (goal %.2f, ratio "
                "%.2f; 90 %% of redrawn turns %.2f to %.2f); median of the turns' ratios %.2f; of "
                "the means %.2f; %.2f of its median processor time per trip\n",
                steady.medianRatio, kGoalSteadyRatio, steady.medianRatio / kGoalSteadyRatio,
                steady.low, steady.high, steady.turnRatio, linkSteady.mbs() / rawSteady.mbs(),
                steady.cpuRatio);
    std::fflush(stdout);
    printSmallMessageFigures(r);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
