// Model nodes: the placeholder and its scale, attaching the model on the main thread, occlusion,
// failures (crafted files that stop the model reader among them), unreadable formats, and the
// download cache keyed by the whole URL, refreshed when the server says the model changed and never
// holding an error page.
#include "scene/ModelNode.h"

#include "platform/paths/Paths.h"
#include "platform/sg/Geometry.h"
#include "scene/ModelCache.h"
#include "support/FailingDisk.h"
#include "support/GlbWriter.h"
#include "support/TestSupport.h"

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

// A one-request-per-connection HTTP server on 127.0.0.1 for the download paths.
class TinyServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string etag;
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
        out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
        buffer_.erase(s);
        s->write(out.data(), qint64(out.size()));
        s->disconnectFromHost();
    }
    QTcpServer server_;
    std::map<QTcpSocket *, std::string> buffer_;
};

std::shared_ptr<ModelNode> load(ModelSources &sources, const QUrl &url, bool occlude = false,
                                double scale = 1) {
    auto node = ModelNode::make();
    node->loadModel(sources, url, occlude, scale);
    return node;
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

    ASSERT_TRUE(ModelCache::store(a, "bytes", {"\"v1\"", "Sat, 12 Dec 2026 10:00:00 GMT"}));
    EXPECT_TRUE(ModelCache::contains(a));
    EXPECT_FALSE(ModelCache::contains(b));
    EXPECT_EQ(ModelCache::validators(a),
              (ModelCache::Validators{"\"v1\"", "Sat, 12 Dec 2026 10:00:00 GMT"}));
    EXPECT_EQ(test::readFile(ModelCache::entryPath(a)), "bytes");

    // A store that fails on a full disk keeps the old entry, model and description together.
    for (const char *failing : {"-model.glb", ".source.json"}) {
        QString error;
        {
            test::FailingDisk disk(test::FailingDisk::Step::rename, ENOSPC, failing);
            EXPECT_FALSE(ModelCache::store(a, "newer", {"\"v2\"", ""}, &error)) << failing;
        }
        EXPECT_TRUE(error.startsWith("No space left on device: ")) << error.toStdString();
        EXPECT_EQ(test::readFile(ModelCache::entryPath(a)), "bytes") << failing;
        EXPECT_EQ(ModelCache::validators(a)->etag, "\"v1\"") << failing;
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
