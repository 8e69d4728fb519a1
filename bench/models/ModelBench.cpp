// Figures of 3D model loading on the machine at hand:
//
// 1. Downloads. A server on 127.0.0.1 (a process of its own, so its memory is not counted) answers
//    a "3D Object" model of SIZE megabytes (default 800), once with its length declared and once
//    without (the end of the connection ends it), and once 200 MB, within the default limit. For
//    each: the resident memory before, its peak during the load, the growth against the answer's
//    size, what reached the model cache, the printed outcome and the CPU time of the load.
// 2. Reading. A GLB of 1.39 million vertices is read three times by the model reader program:
//    its CPU time against the CPU-time limit the file gets (and against the old fixed 30 s), and
//    against the model library's raw import of the same file (no post-processing, in a process
//    of its own, as `assimp info FILE -r`) in the same run. Goal: under 2 s of CPU and at most
//    1.5 x the raw import. Once, the CPU time of each post-processing step the reader could ask
//    for, applied one after another to the raw import.
//
//   bench_models [SIZE_MB]     (vavoziri-modelreader is found in the build tree)
//   bench_models --reading     (only the reading figures)
// Run it quiet and beside `nproc` busy loops; on a busy machine trust the CPU times.
#include "PrivateHome.h"
#include "platform/log/Say.h"
#include "platform/paths/Paths.h"
#include "scene/ModelCache.h"
#include "scene/ModelNode.h"
#include "scene/WebFetch.h"
#include "support/GlbWriter.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using namespace vv;

namespace {

constexpr size_t kChunk = 1 << 20;

bool sendAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Answers GET /<declared|undeclared>/<megabytes>/<name> with that many bytes of zeros, one
// connection after another, until it is killed.
[[noreturn]] void serve(int listener) {
    const std::string zeros(kChunk, '\0');
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, size_t(n));
        }
        const size_t start = request.find(' ') + 2;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        const bool declared = path.starts_with("declared/");
        const size_t megabytes = std::strtoull(path.c_str() + path.find('/') + 1, nullptr, 10);
        const unsigned long long bytes = megabytes * kChunk;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: model/gltf-binary\r\n";
        head += declared ? "Content-Length: " + std::to_string(bytes) + "\r\n"
                         : std::string("Connection: close\r\n");
        head += "\r\n";
        bool open = sendAll(fd, head.data(), head.size());
        for (size_t i = 0; open && i < megabytes; ++i)
            open = sendAll(fd, zeros.data(), zeros.size());
        ::close(fd);
    }
}

long statusKb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double cpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

qint64 folderBytes(const QString &folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

void download(ModelSources &sources, uint16_t port, bool declared, size_t megabytes) {
    paths::emptyTemporaryFolder();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/%2/%3/big.glb")
                       .arg(port)
                       .arg(declared ? "declared" : "undeclared")
                       .arg(megabytes));
    resetPeak();
    const long before = statusKb("VmRSS");
    const double cpu = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    auto node = ModelNode::make();
    node->loadModel(sources, url, false, 1);
    qint64 cached = 0;
    while (!node->isLoaded() && node->problem().isEmpty() && clock.elapsed() < 20 * 60 * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        cached = std::max(cached, folderBytes(ModelCache::folder()));
    }
    const long peak = statusKb("VmHWM");
    const double growth = double(peak - before) / 1024;
    std::printf("%-10s answer %5zu MB: RSS %.0f MB before, peak %.0f MB (+%.0f MB, %.3f of the "
                "answer); at most %.0f MB in the cache folder, %.0f MB left in it; %.1f s, "
                "CPU %.2f s; %s\n",
                declared ? "declared" : "undeclared", megabytes, double(before) / 1024,
                double(peak) / 1024, growth, growth / double(megabytes), double(cached) / kChunk,
                double(folderBytes(ModelCache::folder())) / kChunk, double(clock.elapsed()) / 1000,
                cpuSeconds(RUSAGE_SELF) - cpu,
                node->isLoaded() ? "loaded" : node->problem().toStdString().c_str());
}

double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs `work` in a child process of its own (a fresh address space pays its page faults, as the
// reader program does) and answers the child's CPU time; negative when the work failed.
template <typename Work> double inChild(Work work) {
    std::fflush(stdout);
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work() ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    const double cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? cpu : -1;
}

double rawImport(const std::string &path) {
    return inChild([&] {
        Assimp::Importer importer;
        return importer.ReadFile(path, 0) != nullptr;
    });
}

// Each step the reader could ask for, in the order the library applies them.
void stepCosts(const std::string &path) {
    inChild([&] {
        Assimp::Importer importer;
        double at = processCpuSeconds();
        if (!importer.ReadFile(path, 0))
            return false;
        std::printf("  raw import %.2f s CPU;", processCpuSeconds() - at);
        const std::pair<const char *, unsigned> steps[] = {
            {"ValidateDataStructure", aiProcess_ValidateDataStructure},
            {"FlipUVs", aiProcess_FlipUVs},
            {"Triangulate", aiProcess_Triangulate},
            {"SortByPType", aiProcess_SortByPType},
            {"GenSmoothNormals", aiProcess_GenSmoothNormals},
            {"JoinIdenticalVertices", aiProcess_JoinIdenticalVertices}};
        for (const auto &[name, step] : steps) {
            at = processCpuSeconds();
            if (!importer.ApplyPostProcessing(step))
                return false;
            std::printf(" %s %.2f s;", name, processCpuSeconds() - at);
        }
        std::printf("\n");
        std::fflush(stdout);
        return true;
    });
}

void readLargeModel() {
    const int n = 1179; // 1,390,041 vertices
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grid.glb"));
    {
        const std::string glb = test::makeGlb({test::glbGrid("Grid", n)});
        std::ofstream(path.toStdString(), std::ios::binary).write(glb.data(), long(glb.size()));
    }
    const qint64 bytes = QFileInfo(path).size();
    ModelReader reader;
    const unsigned limit = reader.options().cpuSeconds(bytes);
    {
        // What the reader spends whatever the model: its start (the libraries it loads) and limits.
        const QString small = dir.filePath(QStringLiteral("box.glb"));
        const std::string glb = test::makeGlb({test::glbBox("Box", 1, 1, 1)});
        std::ofstream(small.toStdString(), std::ios::binary).write(glb.data(), long(glb.size()));
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        std::thread([&] { reader.read(ModelReader::Request::fileAlone(small, small)); }).join();
        std::printf("the reader program on a box of 24 vertices: CPU %.3f s (its start, in every "
                    "read below; the raw import runs in a forked process that starts nothing)\n",
                    cpuSeconds(RUSAGE_CHILDREN) - before);
    }
    std::printf("post-processing steps of the model library on this file, CPU time of each:\n");
    stepCosts(path.toStdString());
    for (int i = 0; i < 3; ++i) {
        const double raw = rawImport(path.toStdString());
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        const double ownBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        ModelReader::Result result;
        std::thread([&] {
            result = reader.read(ModelReader::Request::fileAlone(path, path));
        }).join();
        const double cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
        const double own = cpuSeconds(RUSAGE_SELF) - ownBefore;
        std::printf("read %d of a %.1f MB GLB of %d vertices: %s, reader CPU %.2f s (and %.2f s "
                    "here: taking the answer, building nodes), wall %.2f s; "
                    "raw import CPU %.2f s, reader %.2f x raw; goal < 2 s and <= 1.5 x: %s; "
                    "limit %u s (%.1f x the CPU used; the old fixed limit 30 s: %.1f x); "
                    "load %s\n",
                    i + 1, double(bytes) / kChunk, n * n,
                    result.root ? "read" : result.error.toStdString().c_str(), cpu, own,
                    double(clock.elapsed()) / 1000, raw, cpu / raw,
                    cpu < 2 && cpu <= 1.5 * raw ? "met" : "NOT met", limit, limit / cpu, 30 / cpu,
                    load().c_str());
    }
}

} // namespace

int main(int argc, char **argv) {
    const bool readingOnly = argc > 1 && std::strcmp(argv[1], "--reading") == 0;
    const size_t megabytes = argc > 1 && !readingOnly ? std::strtoull(argv[1], nullptr, 10) : 800;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("listen");
        return 1;
    }
    const pid_t server = ::fork();
    if (server == 0)
        serve(listener);
    ::close(listener);

    const vv::bench::PrivateHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    std::printf("load %s, %u cores; model download limits: %.0f s, %s\n", load().c_str(),
                std::thread::hardware_concurrency(), WebLimits::forModelDownloads().seconds,
                WebLimits::forModelDownloads().tooLargeText().toStdString().c_str());
    {
        ModelSources sources;
        const uint16_t port = ntohs(address.sin_port);
        if (!readingOnly) {
            download(sources, port, true, megabytes);
            download(sources, port, false, megabytes);
            download(sources, port, true, 200);
        }
        readLargeModel();
    }
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    std::printf("load %s at the end\n", load().c_str());
    return 0;
}
