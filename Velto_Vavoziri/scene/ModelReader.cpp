#include "scene/ModelReader.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/log/Say.h"
#include "platform/process/ChildProcess.h"
#include "scene/ModelAnswer.h"
#include "scene/ModelBuilder.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <deque>
#include <mutex>

namespace vv {

namespace {

constexpr const char *kProgramName = "vavoziri-modelreader";
// The wall-clock time of a read beyond its share per second of its CPU limit (the options').
constexpr std::chrono::seconds kWaitBeyondCpuLimit{2};
// How long a read waits for a spare that is still loading its libraries before it starts a
// program of its own instead: loading takes a fraction of a second, and seconds on a busy machine.
constexpr std::chrono::seconds kSpareReadyWithin{10};
constexpr double kRefillAfter = 1.0;
// The C library's allocator asks for huge pages for the program's large blocks: reading a large
// model fills hundreds of megabytes of fresh memory, and faulting it in 4 KiB pages cost about
// half of the processor time of a read (a 64 MB GLB: 1.15 s in small pages, 0.45-0.8 s in huge).
constexpr const char *kAllocatorTunable = "glibc.malloc.hugetlb=1";

QString stopped(const QString &why) {
    return QStringLiteral("the model reader ") + why;
}

ModelReader::Result failure(QString error) {
    ModelReader::Result r;
    r.error = std::move(error);
    r.readerStopped = true;
    return r;
}

// The last line the program wrote on its standard error, as " (<line>)", escaped: it is the
// program's own word only as long as the model did not take it over.
QString said(const ChildResult &child) {
    const QByteArray trimmed = child.error.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QByteArray last = trimmed.mid(trimmed.lastIndexOf('\n') + 1).left(200);
    return QStringLiteral(" (") + printable(QString::fromUtf8(last)) + QLatin1Char(')');
}

std::chrono::seconds wallClockLimit(const ModelReaderOptions &options, unsigned cpuSeconds) {
    return std::chrono::seconds(std::uint64_t(cpuSeconds) * options.wallSecondsPerCpuSecond) +
           kWaitBeyondCpuLimit;
}

ModelReader::Result interpret(const ChildResult &child, const ModelReaderOptions &options,
                              unsigned cpuSeconds) {
    using O = ChildResult::Outcome;
    switch (child.outcome) {
    case O::NotStarted:
        return failure(stopped(QStringLiteral("could not be started (%1)").arg(child.startError)));
    case O::TimedOut:
        return failure(stopped(QStringLiteral("took longer than %1 s")
                                   .arg(wallClockLimit(options, cpuSeconds).count())));
    case O::OutputTooLarge:
        return failure(stopped(
            QStringLiteral("gave an answer larger than %1 MB").arg(options.memoryMegabytes)));
    case O::Cancelled:
        return failure(stopped(QStringLiteral("was stopped")));
    case O::Signalled:
        if (child.signal == SIGXCPU)
            return failure(stopped(QStringLiteral("took longer than %1 s").arg(cpuSeconds)));
        return failure(stopped(QStringLiteral("stopped (signal %1)").arg(child.signal)));
    case O::Exited:
        break;
    }
    if (child.exitCode == kModelReaderOutOfMemory)
        return failure(
            stopped(QStringLiteral("needs more than %1 MB").arg(options.memoryMegabytes)));
    if (child.exitCode == kModelReaderNoLimits)
        return failure(stopped(QStringLiteral("could not set up its limits") + said(child)));
    if (child.exitCode != 0)
        return failure(
            stopped(QStringLiteral("stopped (exit status %1)").arg(child.exitCode) + said(child)));
    ModelAnswer answer;
    try {
        answer = decodeModelAnswer(
            std::string_view(child.output.constData(), size_t(child.output.size())));
    } catch (const ModelAnswerError &e) {
        return failure(stopped(
            QStringLiteral("gave a malformed answer (%1)").arg(QString::fromUtf8(e.what()))));
    }
    ModelReader::Result r;
    if (answer.failed) {
        r.error = QString::fromUtf8(answer.reason.data(), qsizetype(answer.reason.size()));
        return r;
    }
    r.root = buildModelNodes(answer.model);
    if (!r.root)
        r.error = QStringLiteral("the model has no nodes");
    return r;
}

// The program and its environment, for a read or a spare.
ChildRun readerRun(const QString &program) {
    ChildRun run;
    run.program = program;
    const QByteArray tunables = qgetenv("GLIBC_TUNABLES");
    run.environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                           QString::fromLocal8Bit(tunables.isEmpty() ? tunables : tunables + ':') +
                               QLatin1String(kAllocatorTunable));
    return run;
}

} // namespace

struct ModelReader::State : std::enable_shared_from_this<ModelReader::State> {
    struct Job {
        Request request;
        std::function<void(Result)> done;
    };

    explicit State(ModelReaderOptions o) : options(std::move(o)) {
        if (options.program.isEmpty())
            options.program = installedProgram();
    }

    // The options of a read, as words for the command line or for a spare's header.
    QStringList words(const Request &request, unsigned cpuSeconds, bool spare) const {
        QStringList w = {QStringLiteral("--memory-mb"), QString::number(options.memoryMegabytes),
                         QStringLiteral("--cpu-seconds"), QString::number(cpuSeconds)};
        if (request.source == Request::Source::File)
            w << QStringLiteral("--file") << request.path;
        else
            w << QStringLiteral("--stdin") << QFileInfo(request.name).fileName();
        // A spare cannot be handed the file as its standard input: it opens it itself, once in
        // its sandbox.
        if (spare && request.source == Request::Source::FileAlone)
            w << QStringLiteral("--input") << request.path;
        return w << options.extraArguments;
    }

    static QByteArray header(const QStringList &words) {
        QByteArray h;
        for (const QString &word : words)
            h += word.toUtf8() + '\0';
        return h + '\0';
    }

    Result read(const Request &request) {
        const qint64 bytes = request.source == Request::Source::Bytes
                                 ? request.bytes.size()
                                 : QFileInfo(request.path).size();
        const unsigned cpuSeconds = options.cpuSeconds(bytes);
        ChildRun run = readerRun(options.program);
        if (request.source == Request::Source::Bytes)
            run.input = request.bytes;
        // The answer is built in the reader's memory before it is written: it cannot be larger.
        run.outputLimit = qsizetype(options.memoryMegabytes) * 1024 * 1024;
        run.cancel = &cancelled;
        const QByteArray first = header(words(request, cpuSeconds, true));
        std::unique_ptr<StartedChild> spare = takeSpare();
        ChildResult child;
        Result result;
        if (spare && first.size() <= qsizetype(kModelReaderHeaderLimit) &&
            spare->awaitOutput(
                QByteArray(kModelReaderReady.data(), qsizetype(kModelReaderReady.size())),
                kSpareReadyWithin)) {
            run.deadline = wallClockLimit(options, cpuSeconds);
            child = finishChild(std::move(spare), run, first);
            result.spare = true;
        } else {
            spare.reset();
            run.arguments = words(request, cpuSeconds, false);
            if (request.source == Request::Source::FileAlone)
                run.inputFile = request.path;
            run.deadline = wallClockLimit(options, cpuSeconds);
            child = runChild(run);
        }
        refillSoon();
        const bool bySpare = result.spare;
        result = interpret(child, options, cpuSeconds);
        result.spare = bySpare;
        return result;
    }

    std::unique_ptr<StartedChild> takeSpare() {
        std::lock_guard lock(spareMutex);
        return std::move(spare);
    }

    // Starts a spare when there is none. On the main thread only: the spare asks to end with the
    // thread that started it, and the main thread lasts as long as the application.
    void prepare() {
        std::lock_guard lock(spareMutex);
        // One that ended while it waited is reaped and replaced.
        if (spare && spare->hasEnded())
            spare.reset();
        if (spare || cancelled)
            return;
        ChildRun run = readerRun(options.program);
        run.arguments = {QStringLiteral("--spare")};
        run.inputPipe = true;
        ChildResult failure;
        spare = startChild(run, failure);
    }

    // A read took the spare (or found none): the next one is started a while later, so that
    // loading its libraries does not compete with the work a model brings (a received snapshot
    // has its map and meshes to build). A read on the main thread (tools, tests) starts it at
    // once.
    void refillSoon() {
        if (isMainThread()) {
            prepare();
            return;
        }
        if (QCoreApplication::instance())
            onMainAfter(kRefillAfter, nullptr, [weak = std::weak_ptr<State>(shared_from_this())] {
                if (auto self = weak.lock())
                    self->prepare();
            });
    }

    // Runs queued reads one after another on one background thread.
    static void drain(const std::shared_ptr<State> &self) {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(self->mutex);
                if (self->queue.empty() || self->cancelled) {
                    --self->running;
                    return;
                }
                job = std::move(self->queue.front());
                self->queue.pop_front();
            }
            Result result = self->read(job.request);
            if (self->cancelled)
                continue;
            onMain([self, done = std::move(job.done), result = std::move(result)]() mutable {
                if (!self->cancelled)
                    done(std::move(result));
            });
        }
    }

    ModelReaderOptions options;
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::deque<Job> queue;
    int running = 0;
    std::mutex spareMutex;
    std::unique_ptr<StartedChild> spare;
};

unsigned ModelReaderOptions::cpuSeconds(qint64 bytes) const {
    const double megabytes = double(std::max<qint64>(bytes, 0)) / (1024 * 1024);
    const double scaled = std::ceil(megabytes * std::max(secondsPerMegabyte, 0.0));
    const double ceiling = std::max(seconds, maxSeconds);
    return unsigned(std::clamp(scaled, double(seconds), ceiling));
}

ModelReader::ModelReader(ModelReaderOptions options)
    : state_(std::make_shared<State>(std::move(options))) {
    // The application waits for its background work before it ends: reads under way stop at
    // once instead of running to their time limit.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                         [weak = std::weak_ptr<State>(state_)] {
                             if (auto state = weak.lock()) {
                                 state->cancelled = true;
                                 state->takeSpare();
                             }
                         });
}

ModelReader::~ModelReader() {
    state_->cancelled = true;
    state_->takeSpare();
}

QString ModelReader::installedProgram() {
    if (QCoreApplication::instance()) {
        const QString beside =
            QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kProgramName);
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStringLiteral(VV_MODELREADER_BUILT);
}

bool ModelReader::isUnreadableOnLinux(const QString &fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("usd") || suffix == QLatin1String("usdz") ||
           suffix == QLatin1String("usda") || suffix == QLatin1String("usdc") ||
           suffix == QLatin1String("scn");
}

const ModelReaderOptions &ModelReader::options() const {
    return state_->options;
}

void ModelReader::prepare() {
    if (isMainThread()) {
        state_->prepare();
        return;
    }
    onMain([weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock())
            state->prepare();
    });
}

qint64 ModelReader::spareProcessId() const {
    std::lock_guard lock(state_->spareMutex);
    return state_->spare ? state_->spare->processId() : 0;
}

ModelReader::Result ModelReader::read(const Request &request) const {
    return state_->read(request);
}

void ModelReader::readAsync(Request request, std::function<void(Result)> done) {
    bool start = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back({std::move(request), std::move(done)});
        if (state_->running < std::max(1, state_->options.helpers)) {
            ++state_->running;
            start = true;
        }
    }
    if (start)
        background([state = state_] { State::drain(state); });
}

} // namespace vv
