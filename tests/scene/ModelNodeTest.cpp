// Model nodes: the placeholder and its scale, attaching the model on the main thread, occlusion,
// failures (crafted files that stop the model reader among them), unreadable formats, and the
// download cache keyed by the whole URL, refreshed when the server says the model changed, never
// holding an error page, filled as the answer streams in and only with whole answers within the
// download limits.
#include "scene/ModelNode.h"

#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "platform/sg/Geometry.h"
#include "scene/ModelCache.h"
#include "support/FailingDisk.h"
#include "support/GlbWriter.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace vv;
using namespace std::chrono_literals;

namespace {

std::string boxModel(const std::string &name, float height) {
    return test::makeGlb({test::glbBox(name, 1, height, 1)});
}

// A one-request-per-connection HTTP server on 127.0.0.1 for the download paths. An answer may
// leave out its length (the end of the connection ends it) and may stop after a part of its body
// until release().
class TinyServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string etag;
        bool declareLength = true;
        size_t holdAfter = std::string::npos;
    };
    std::function<Answer(const std::string &path, const std::map<std::string, std::string> &)>
        handler;
    std::vector<std::string> requests; // "path if-none-match"

    TinyServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const std::string &path) const {
        return QUrl(QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path.c_str()));
    }
    // Sends the rest of the answers held back, or with `whole` off ends them where they stand.
    void release(bool whole) {
        for (auto &[socket, rest] : held_) {
            if (!socket)
                continue;
            if (whole)
                socket->write(rest.data(), qint64(rest.size()));
            socket->disconnectFromHost();
        }
        held_.clear();
    }

private:
    void serve(QTcpSocket *s) {
        buffer_[s] += s->readAll().toStdString();
        const std::string &in = buffer_[s];
        if (in.find("\r\n\r\n") == std::string::npos)
            return;
        const std::string path = in.substr(4, in.find(' ', 4) - 4);
        std::map<std::string, std::string> headers;
        size_t pos = in.find("\r\n") + 2;
        while (pos < in.size()) {
            const size_t end = in.find("\r\n", pos);
            const std::string line = in.substr(pos, end - pos);
            if (line.empty())
                break;
            const size_t colon = line.find(':');
            std::string key = line.substr(0, colon);
            for (char &c : key)
                c = char(std::tolower(c));
            headers[key] = line.substr(line.find_first_not_of(' ', colon + 1));
            pos = end + 2;
        }
        requests.push_back(path + " " + headers["if-none-match"]);
        const Answer a = handler(path, headers);
        std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
        if (!a.etag.empty())
            out += "ETag: " + a.etag + "\r\n";
        if (a.declareLength)
            out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
        const size_t sent = std::min(a.holdAfter, a.body.size());
        out += "\r\n" + a.body.substr(0, sent);
        buffer_.erase(s);
        s->write(out.data(), qint64(out.size()));
        if (sent < a.body.size())
            held_.emplace_back(s, a.body.substr(sent));
        else
            s->disconnectFromHost();
    }
    QTcpServer server_;
    std::map<QTcpSocket *, std::string> buffer_;
    std::vector<std::pair<QPointer<QTcpSocket>, std::string>> held_;
};

std::shared_ptr<ModelNode> load(ModelSources &sources, const QUrl &url, bool occlude = false,
                                double scale = 1) {
    auto node = ModelNode::make();
    node->loadModel(sources, url, occlude, scale);
    return node;
}

// The files of the model cache (hidden ones, such as a download under way, included) and their
// sizes.
std::map<QString, qint64> cacheFiles() {
    std::map<QString, qint64> files;
    for (const QFileInfo &f : QDir(ModelCache::folder()).entryInfoList(QDir::Files | QDir::Hidden))
        files[f.fileName()] = f.size();
    return files;
}

bool store(const QUrl &source, const QByteArray &bytes, const ModelCache::Validators &v,
           QString *error = nullptr, files::FileSystem &fs = files::systemFileSystem()) {
    ModelCache::Writer writer(source, fs);
    const bool stored = writer.write(bytes) && writer.commit(v);
    if (error)
        *error = writer.error();
    return stored;
}

double modelHeight(const ModelNode &node) {
    const auto box = node.childNode("Box", true);
    return box && box->geometry() ? box->geometry()->boundingBox().size().y : -1;
}

} // namespace

TEST(ModelNode, startsWithAScaledPlaceholderAndAttachesTheModel) {
    ModelSources sources;
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeFile(dir.filePath("box.glb"), boxModel("Box", 2)));
    auto node = ModelNode::make();
    EXPECT_EQ(node->name(), "ModelContainer");
    EXPECT_TRUE(node->children().empty());

    node->loadModel(sources, QUrl::fromLocalFile(dir.filePath("box.glb")), false, 2);
    EXPECT_EQ(node->scale(), sg::Vec3(2, 2, 2));
    ASSERT_EQ(node->children().size(), 1u);
    EXPECT_EQ(node->children()[0]->name(), "LandingZone");
    EXPECT_EQ(node->children()[0]->scale(), sg::Vec3(0.5, 0.5, 0.5));
    EXPECT_EQ(node->filename(), QString("box.glb"));
    EXPECT_FALSE(node->modelURL());

    ASSERT_TRUE(test::waitUntil([&] { return node->isLoaded(); }));
    EXPECT_FALSE(node->childNode("LandingZone", true));
    EXPECT_NEAR(modelHeight(*node), 2, 1e-5);
    EXPECT_EQ(node->modelURL(),
              QUrl::fromLocalFile(dir.filePath("box.glb")).toString(QUrl::FullyEncoded));
}

TEST(ModelNode, occlusionTurnsOnlyTheFirstGeometryOfEachTopNodeIntoAnOccluder) {
    ModelSources sources;
    auto box = [](const char *name) {
        auto g = sg::Geometry::make(sg::Box{});
        g->materials = {sg::Material::make()};
        return sg::Node::make(g, name);
    };
    auto root = sg::Node::make();
    auto group = sg::Node::make("Group");
    auto first = box("First"), second = box("Second"), single = box("Single");
    auto empty = sg::Node::make("Empty");
    empty->addChild(sg::Node::make("Nothing"));
    group->addChild(sg::Node::make("Bare"));
    group->children()[0]->addChild(first);
    group->addChild(second);
    for (const auto &n : {group, single, empty})
        root->addChild(n);

    auto node = ModelNode::make();
    node->loadModel(sources, QUrl::fromLocalFile("/nowhere/model.usdz"), true, 1);
    node->attachScene(root, "file:///nowhere/model.usdz");
    EXPECT_EQ(node->children().size(), 3u); // the placeholder is gone, three top-level nodes
    EXPECT_TRUE(root->children().empty());
    for (const auto &n : {first, single}) {
        EXPECT_EQ(n->renderingOrder(), -40) << n->name().toStdString();
        const auto &m = *n->geometry()->materials.at(0);
        EXPECT_EQ(m.colorBufferWriteMask, sg::ColorMaskNone);
        EXPECT_TRUE(m.writesToDepthBuffer && m.readsFromDepthBuffer);
    }
    EXPECT_EQ(second->renderingOrder(), 0);
    EXPECT_EQ(second->geometry()->materials.at(0)->colorBufferWriteMask, sg::ColorMaskAll);
    EXPECT_EQ(empty->childNode("Nothing", false)->renderingOrder(), 0);
}

TEST(ModelNode, unreadableFilesKeepThePlaceholderWithOneLine) {
    ModelSources sources;
    struct Case {
        QUrl url;
        std::string line;
    };
    const Case cases[] = {
        {QUrl::fromLocalFile(test::fixture("render/broken.glb")), "Error in loading 3D model!"},
        {QUrl::fromLocalFile("/nowhere/statue.usdz"),
         "statue.usdz: USD and SceneKit scene files cannot be read on Linux"},
        // Files that crash the model library or make it allocate gigabytes stop only the model
        // reader program.
        {QUrl::fromLocalFile(test::fixture("models/null-read.dae")),
         "could not read null-read.dae: the model reader stopped (signal 11)"},
        {QUrl::fromLocalFile(test::fixture("models/huge-accessor.glb")),
         "could not read huge-accessor.glb: the model reader needs more than 2048 MB"},
    };
    for (const Case &c : cases) {
        test::SaidLines said;
        auto node = load(sources, c.url);
        EXPECT_TRUE(test::waitUntil([&] { return said.contains(c.line); })) << c.line;
        test::processPendingEvents();
        ASSERT_EQ(node->children().size(), 1u);
        EXPECT_EQ(node->children()[0]->name(), "LandingZone");
        EXPECT_FALSE(node->isLoaded());
    }
}

TEST(ModelNode, aLaterLoadSupersedesAnEarlierOne) {
    ModelSources sources;
    QTemporaryDir dir;
    ASSERT_TRUE(
        test::writeFile(dir.filePath("big.glb"), test::makeGlb({test::glbGrid("Box", 300)})));
    ASSERT_TRUE(test::writeFile(dir.filePath("small.glb"), boxModel("Box", 3)));
    auto node = ModelNode::make();
    node->loadModel(sources, QUrl::fromLocalFile(dir.filePath("big.glb")), false, 1);
    node->loadModel(sources, QUrl::fromLocalFile(dir.filePath("small.glb")), false, 1);
    ASSERT_TRUE(test::waitUntil([&] { return node->isLoaded(); }));
    // The earlier load has ended too, and whatever it handed to the main thread has run.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(test::hangDeadlineMs()));
    test::processPendingEvents();
    EXPECT_EQ(node->children().size(), 1u);
    EXPECT_NEAR(modelHeight(*node), 3, 1e-5);
}

TEST(ModelCache, keysByTheWholeUrlInsideThePrivateTemporaryFolder) {
    const QUrl a("http://127.0.0.1:1/a/model.glb"), b("http://127.0.0.1:1/b/model.glb");
    EXPECT_NE(ModelCache::entryPath(a), ModelCache::entryPath(b));
    EXPECT_EQ(ModelCache::entryPath(a), ModelCache::entryPath(QUrl(a)));
    EXPECT_TRUE(ModelCache::entryPath(a).startsWith(paths::temporaryFolder() + "/"));
    EXPECT_TRUE(ModelCache::entryPath(a).endsWith("-model.glb"));
    // Names that try to leave the folder stay inside it.
    const QString odd = ModelCache::entryPath(QUrl("http://127.0.0.1:1/x/..%2F..%2Fevil.glb"));
    EXPECT_EQ(QFileInfo(odd).absolutePath(), ModelCache::folder());

    for (int status : {200})
        EXPECT_TRUE(ModelCache::isStorable(status));
    for (int status : {0, 204, 206, 301, 304, 404, 500})
        EXPECT_FALSE(ModelCache::isStorable(status)) << status;

    ASSERT_TRUE(store(a, "bytes", {"\"v1\"", "Sat, 12 Dec 2026 10:00:00 GMT"}));
    EXPECT_TRUE(ModelCache::contains(a));
    EXPECT_FALSE(ModelCache::contains(b));
    EXPECT_EQ(ModelCache::validators(a),
              (ModelCache::Validators{"\"v1\"", "Sat, 12 Dec 2026 10:00:00 GMT"}));
    EXPECT_EQ(test::readFile(ModelCache::entryPath(a)), "bytes");

    // A store that fails on a full disk never pairs a model with another's description: the
    // model's own failure keeps the old entry, its description's failure drops the entry.
    const struct {
        const char *failing;
        bool kept;
    } failures[] = {{"-model.glb", true}, {".source.json", false}};
    for (const auto &f : failures) {
        SCOPED_TRACE(f.failing);
        QString error;
        {
            test::FailingDisk disk(test::FailingDisk::Step::rename, ENOSPC, f.failing);
            EXPECT_FALSE(store(a, "newer", {"\"v2\"", ""}, &error, disk));
        }
        EXPECT_TRUE(error.startsWith("No space left on device: ")) << error.toStdString();
        EXPECT_EQ(ModelCache::contains(a), f.kept);
        if (f.kept) {
            EXPECT_EQ(test::readFile(ModelCache::entryPath(a)), "bytes");
            EXPECT_EQ(ModelCache::validators(a)->etag, "\"v1\"");
        }
    }
    paths::emptyTemporaryFolder();
    EXPECT_FALSE(ModelCache::contains(a));
}

TEST(ModelCache, downloadsAreCachedRefreshedWhenChangedAndErrorPagesNeverStored) {
    ModelSources sources;
    paths::emptyTemporaryFolder();
    TinyServer server;
    std::string version = "v1";
    std::map<std::string, std::string> models = {{"/a/model.glb", boxModel("Box", 1)},
                                                 {"/b/model.glb", boxModel("Box", 4)}};
    server.handler = [&](const std::string &path, const std::map<std::string, std::string> &h) {
        if (!models.count(path))
            return TinyServer::Answer{404, "<html><body>Not Found</body></html>", ""};
        const std::string etag = "\"" + version + "\"";
        auto it = h.find("if-none-match");
        if (it != h.end() && it->second == etag)
            return TinyServer::Answer{304, "", etag};
        return TinyServer::Answer{200, models[path], etag};
    };

    auto a = load(sources, server.url("/a/model.glb"));
    ASSERT_TRUE(test::waitUntil([&] { return a->isLoaded(); }));
    EXPECT_NEAR(modelHeight(*a), 1, 1e-5);
    EXPECT_TRUE(ModelCache::contains(server.url("/a/model.glb")));

    // Same file name elsewhere: its own entry, its own model.
    auto b = load(sources, server.url("/b/model.glb"));
    ASSERT_TRUE(test::waitUntil([&] { return b->isLoaded(); }));
    EXPECT_NEAR(modelHeight(*b), 4, 1e-5);

    // Unchanged: the server answers 304 and the cached copy is shown.
    auto again = load(sources, server.url("/a/model.glb"));
    ASSERT_TRUE(test::waitUntil([&] { return again->isLoaded(); }));
    EXPECT_NEAR(modelHeight(*again), 1, 1e-5);
    EXPECT_EQ(server.requests.back(), "/a/model.glb \"v1\"");

    // Changed on the server: the entry is refreshed.
    version = "v2";
    models["/a/model.glb"] = boxModel("Box", 7);
    auto changed = load(sources, server.url("/a/model.glb"));
    ASSERT_TRUE(test::waitUntil([&] { return changed->isLoaded(); }));
    EXPECT_NEAR(modelHeight(*changed), 7, 1e-5);
    EXPECT_EQ(ModelCache::validators(server.url("/a/model.glb"))->etag, "\"v2\"");

    // An error page is reported, not stored, and the placeholder stays.
    test::SaidLines said;
    auto missing = load(sources, server.url("/missing/model.glb"));
    ASSERT_TRUE(test::waitUntil([&] { return said.containsText("HTTP 404"); }));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(test::hangDeadlineMs()));
    test::processPendingEvents();
    EXPECT_FALSE(ModelCache::contains(server.url("/missing/model.glb")));
    EXPECT_FALSE(QFileInfo::exists(ModelCache::entryPath(server.url("/missing/model.glb"))));
    EXPECT_FALSE(missing->isLoaded());
    ASSERT_EQ(missing->children().size(), 1u);
    EXPECT_EQ(missing->children()[0]->name(), "LandingZone");
}

// Answers past the download limits are dropped with one printed line: nothing reaches the cache,
// not even a part, and the placeholder stays with the reason.
TEST(ModelDownload, answersPastTheLimitsAreDroppedWithOneLine) {
    paths::emptyTemporaryFolder();
    ModelSources sources;
    test::LoopbackServer web; // /big: 17 MB with its length declared; /slow: never answers
    TinyServer tiny;
    tiny.handler = [](const std::string &, const std::map<std::string, std::string> &) {
        TinyServer::Answer a{200, std::string(3 * 1024 * 1024, 'x'), ""};
        a.declareLength = false;
        return a;
    };
    const struct Case {
        const char *name;
        QUrl url;
        double seconds;
        QString reason;
    } cases[] = {
        {"a declared length over the limit", QUrl(web.url("/big")), 300, "larger than 1 MB"},
        {"more bytes than the limit, undeclared", tiny.url("/a/model.glb"), 300,
         "larger than 1 MB"},
        {"slower than the time limit", QUrl(web.url("/slow")), 0.5, "took longer than 0.5 s"},
    };
    settings::setValue(settings::modelDownloadMaxSize, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings::setValue(settings::modelDownloadTimeout, c.seconds);
        test::SaidLines said;
        auto node = load(sources, c.url);
        ASSERT_TRUE(test::waitUntil([&] { return !node->problem().isEmpty(); }));
        EXPECT_EQ(node->problem(), "the download failed (" + c.reason + ")");
        ASSERT_EQ(said.lines().size(), 1u);
        EXPECT_EQ(
            said.lines()[0],
            ("Could not download " + c.url.toDisplayString() + ": " + c.reason).toStdString());
        EXPECT_FALSE(ModelCache::contains(c.url));
        EXPECT_TRUE(cacheFiles().empty());
        ASSERT_EQ(node->children().size(), 1u);
        EXPECT_EQ(node->children()[0]->name(), "LandingZone");
        EXPECT_FALSE(node->isLoaded());
    }
}

// A model is written to the cache as it arrives (its first half is on disk, beside an entry that
// does not exist yet, while the rest is held back), and the entry appears only whole. An answer
// cut short leaves nothing behind.
TEST(ModelDownload, aStreamedModelLandsInTheCacheWhole) {
    paths::emptyTemporaryFolder();
    ModelSources sources;
    TinyServer server;
    const std::string model = test::makeGlb({test::glbGrid("Box", 400)}); // about 7.7 MB
    const size_t half = model.size() / 2;
    server.handler = [&](const std::string &, const std::map<std::string, std::string> &) {
        TinyServer::Answer a{200, model, "\"v1\""};
        a.holdAfter = half;
        return a;
    };
    auto bytesOnDisk = [] {
        qint64 total = 0;
        for (const auto &[name, size] : cacheFiles())
            total += size;
        return total;
    };

    const QUrl whole = server.url("/whole/grid.glb");
    auto node = load(sources, whole);
    ASSERT_TRUE(test::waitUntil([&] { return bytesOnDisk() == qint64(half); }))
        << bytesOnDisk() << " of " << half << " bytes on disk";
    EXPECT_FALSE(QFileInfo::exists(ModelCache::entryPath(whole)));
    server.release(true);
    ASSERT_TRUE(test::waitUntil([&] { return node->isLoaded(); }));
    EXPECT_EQ(test::readFile(ModelCache::entryPath(whole)), model);
    EXPECT_EQ(ModelCache::validators(whole)->etag, "\"v1\"");
    EXPECT_EQ(cacheFiles().size(), 2u); // the model and its description, nothing else
    EXPECT_TRUE(node->childNode("Box", true));

    test::SaidLines said;
    const QUrl cut = server.url("/cut/grid.glb");
    auto failed = load(sources, cut);
    const qint64 before = bytesOnDisk();
    ASSERT_TRUE(test::waitUntil([&] { return bytesOnDisk() == before + qint64(half); }));
    server.release(false);
    ASSERT_TRUE(test::waitUntil([&] { return !failed->problem().isEmpty(); }));
    EXPECT_TRUE(said.containsText("Could not download " + cut.toDisplayString().toStdString()));
    EXPECT_FALSE(ModelCache::contains(cut));
    EXPECT_EQ(cacheFiles().size(), 2u);
    EXPECT_EQ(failed->children().size(), 1u);
}
