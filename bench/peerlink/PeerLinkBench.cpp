// Round trip of a 16 MB payload: the link (encodeAndSend: JSON and Base64, frame, TLS) sends it
// to an echo peer, which sends the bytes back; the link decodes them (TLS, frame, JSON, Base64)
// and its message handler gets the message on the main thread. Everything runs over loopback with
// TLS; multicast is off.
//
// Then the cost of a small message: 1,000 small messages sent and answered one after another,
// through the link and through the bare session, with the median and worst round trip and the
// processor time per round trip (both ends, all threads).
#include "peerlink/AppPeerList.h"
#include "peerlink/VeltoVR.h"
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
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vv;

namespace {

constexpr qsizetype kPayload = 16 * 1024 * 1024;
constexpr double kGoalMBs = 300.0;
// Small messages: how many go back and forth, and the goal for the median round trip.
constexpr int kSmallRounds = 1000;
constexpr double kGoalSmallMs = 1.0;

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
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The device announces nothing here; give the session a moment to open.
        while (t.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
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
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    bool roundTrip() {
        back = false;
        if (!a->send(bytes, {bId}).empty())
            return false;
        return waiter.wait([this] { return back; });
    }
};

void BM_RawTransport16MB(benchmark::State &state) {
    static RawRig raw;
    for (auto _ : state) {
        if (!raw.roundTrip()) {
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
// transport.
void BM_Encode16MB(benchmark::State &state) {
    const VavoziriMessage m{QStringLiteral("ECHO"), QStringLiteral("VAVOZIRI"), rig->payload};
    for (auto _ : state)
        benchmark::DoNotOptimize(m.toJson());
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}
BENCHMARK(BM_Encode16MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Decode16MB(benchmark::State &state) {
    const QByteArray bytes =
        VavoziriMessage{QStringLiteral("ECHO"), QStringLiteral("VAVOZIRI"), rig->payload}.toJson();
    for (auto _ : state) {
        auto m = VavoziriMessage::fromJson(bytes);
        if (!m || m->data->size() != kPayload) {
            state.SkipWithError("the message did not decode");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}
BENCHMARK(BM_Decode16MB)->Unit(benchmark::kMillisecond)->UseRealTime();

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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
    // A summary line with the goal ratio besides Google Benchmark's table.
    QElapsedTimer t;
    const int rounds = 10;
    const double cpuBefore = processCpuSeconds();
    t.start();
    for (int i = 0; i < rounds; ++i)
        r.roundTrip();
    double mbs = rounds * double(kPayload) / 1e6 / (double(t.nsecsElapsed()) / 1e9);
    const double cpuMs = (processCpuSeconds() - cpuBefore) * 1000.0 / rounds;
    std::printf("peerlink round trip of 16 MB: %.0f MB/s (goal %.0f MB/s, ratio %.2f)\n", mbs,
                kGoalMBs, mbs / kGoalMBs);
    // The work behind it, less sensitive to a loaded machine than the elapsed time.
    std::printf("peerlink processor time per 16 MB round trip: %.1f ms (all threads)\n", cpuMs);
    printSmallMessageFigures(r);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
