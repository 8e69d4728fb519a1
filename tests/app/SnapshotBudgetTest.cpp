// Snapshots a device floods the application with, through the link and the receive dispatcher of
// the application's context, against the snapshot memory budget: the memory they hold stays
// within it, every part comes back byte for byte when its snapshot is selected, and a spill file
// that lost what it held is said in one line, not a crash.
#include "peerlink/ARSpaceMap.h"
#include "peerlink/AppSnapshot.h"
#include "peerlink/SnapshotInspector.h"
#include "peerlink/VavoziriMessage.h"
#include "platform/json/Json.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Node.h"
#include "support/GlbWriter.h"
#include "support/PngBytes.h"
#include "support/SettingsStore.h"
#include "support/TestAppContext.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <malloc.h>
#include <map>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VV_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VV_ASAN 1
#endif
#ifdef VV_ASAN
// The sanitizer's allocator keeps its own books (GCC ships no header for this call).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace vv;
using namespace std::chrono_literals;

namespace {

// Bytes the process has allocated and not freed: what it holds, whatever the allocator keeps.
std::int64_t heapBytes() {
#ifdef VV_ASAN
    return std::int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
#endif
}

constexpr std::int64_t kMiB = 1024 * 1024;

QByteArray png(const QImage &image) {
    return vv::test::pngBytes(image);
}

// The parts a round of the flood sends, made again from its number when they are checked, so
// the test itself holds nothing large while the flood runs.
struct Round {
    int n;

    QByteArray context() const {
        std::string text =
            "{\"session\":{\"state\":\"normal\",\"round\":" + std::to_string(n) + "},\"items\":[";
        for (int i = 0; i < 200; ++i)
            text += (i ? "," : "") + std::string("{\"name\":\"Item ") + std::to_string(i) +
                    "\",\"at\":[1.25,-0.5],\"tags\":[\"a/b\",{}]}";
        text += "],\"blob\":\"" + std::string(512 * 1024, char('a' + n % 26)) + "\"}";
        return QByteArray::fromStdString(text);
    }
    std::string shownText() const {
        return json::write(nlohmann::json::parse(context().toStdString()), json::Style::Sorted);
    }
    QImage picture(int width, int height) const {
        QImage image(width, height, QImage::Format_RGB32);
        QRandomGenerator random(quint32(n) * 7 + quint32(width));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, random.generate() | 0xff000000u);
        return image;
    }
    QImage screen() const { return picture(512, 256); }
    QImage depth() const { return picture(64, 48); }
    bool hasScene() const { return n % 4 == 1; }
    bool hasDepth() const { return n % 8 == 3; }
    std::string scene() const {
        test::GlbMesh box = test::glbBox("Room " + std::to_string(n), 1 + n, 2, 3);
        return test::makeGlb({box});
    }
    QByteArray map() const {
        return QByteArray::fromStdString(
            R"({"center":[0,0,0],"extent":[4,2,4],"anchors":[],"planes":[],"meshes":[],"points":[)" +
            std::to_string(n) + R"(.5,0.25,-1],"sessionId":"s","contextId":"c"})");
    }
};

// The names and vertex positions of a scene's first node and what it holds: what a device's
// scene file turns into (the inspector adds groups of its own beside it).
std::string describe(const sg::NodePtr &node) {
    std::string text = node->name().toStdString() + "(";
    if (node->geometry())
        if (const auto *mesh = node->geometry()->as<sg::CustomShape>())
            for (const auto &p : mesh->mesh.positions)
                text += std::to_string(p.x) + "," + std::to_string(p.y) + "," +
                        std::to_string(p.z) + ";";
    for (const auto &child : node->children())
        text += describe(child);
    return text + ")";
}
std::string describeScene(const sg::NodePtr &root) {
    return root && !root->children().empty() ? describe(root->children().front()) : "";
}

class SnapshotBudget : public ::testing::Test {
protected:
    void start(double budgetMiB) {
        ASSERT_TRUE(store_.isValid());
        sender_.id = QStringLiteral("device-1");
        sender_.name = QStringLiteral("Phone");
        sender_.identity = QString(64, QLatin1Char('a'));
        settings::setValue(settings::acceptedPeers, QStringList{sender_.identity});
        settings::setValue(QStringLiteral("snapshotMemoryBudget"), budgetMiB);
        context_ = std::make_unique<test::TestAppContext>();
        budget_ = std::int64_t(budgetMiB * double(kMiB));
    }

    void send(const char *type, const QByteArray &data) {
        context_->link.handleReceivedData(
            VavoziriMessage{QString::fromLatin1(type), QStringLiteral("VAVOZIRI"), data}.toJson(),
            sender_);
    }

    // Sends the rounds one after the other, each once the one before is listed, as a device's
    // snapshots follow each other. A scene read when it arrived is described for the check.
    void flood(int rounds, const std::function<void(int)> &between = {}) {
        std::size_t expected = 0;
        for (int n = 0; n < rounds; ++n) {
            const Round r{n};
            send("SNAPSHOT", r.context());
            send("SCREENSHOT", png(r.screen()));
            if (r.hasScene())
                send("SCENESHOT", QByteArray::fromStdString(r.scene()));
            send("MAPSHOT", r.map());
            expected += 1;
            if (r.hasDepth()) {
                send("DEPTHSHOT", png(r.depth()));
                expected += 1;
            }
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    const auto &list = context_->snapshots.list();
                    return list.size() == expected &&
                           (!r.hasScene() || scenes_.size() == scenesSent());
                },
                60s))
                << "waited for round " << n;
            if (between)
                between(n);
        }
    }
    std::size_t scenesSent() const {
        std::size_t count = 0;
        for (const auto &shot : context_->snapshots.list())
            count += rounds_.count(shot.get()) && Round{rounds_.at(shot.get())}.hasScene();
        return count;
    }

    // Each App snapshot's round, and each scene as it first arrived.
    void watchArrivals() {
        QObject::connect(&context_->snapshots, &SnapshotList::listChanged, [this] {
            peak_ = std::max(peak_, heapBytes() - before_);
            const auto &list = context_->snapshots.list();
            if (list.empty() || list.back()->type != "App" || rounds_.count(list.back().get()))
                return;
            AppSnapshot *shot = list.back().get();
            rounds_[shot] = nextRound_++;
            QObject::connect(shot, &AppSnapshot::sceneChanged, [this, shot] {
                if (shot->scene() && !scenes_.count(shot))
                    scenes_[shot] = describeScene(shot->scene());
            });
        });
    }

    // Selects each snapshot and waits for all it was sent to be back, as it was sent.
    void expectEverySnapshotBack() {
        SnapshotInspector inspector(context_->snapshots, context_->link);
        int depthRound = -1;
        for (const auto &shot : context_->snapshots.list()) {
            inspector.select(shot);
            if (shot->type == "Depth") {
                const QImage depth = Round{depthRound}.depth();
                EXPECT_TRUE(
                    test::waitUntil([&] { return shot->depth() && *shot->depth() == depth; }, 30s))
                    << "depth image of round " << depthRound;
                EXPECT_EQ(inspector.jsonText(), "Depth Map");
                continue;
            }
            const Round r{rounds_.at(shot.get())};
            depthRound = r.hasDepth() ? r.n : -1;
            const std::string text = r.shownText();
            const QImage screen = r.screen();
            const QByteArray map = r.map();
            const std::string scene = r.hasScene() ? scenes_.at(shot.get()) : "";
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    return inspector.jsonText() == text && shot->screen() &&
                           *shot->screen() == screen && shot->map() &&
                           encode(*shot->map()) ==
                               encode(decodeSpaceMap(
                                   std::string_view(map.constData(), std::size_t(map.size())))) &&
                           describeScene(shot->scene()) == scene;
                },
                30s))
                << "round " << r.n << ": text " << (inspector.jsonText() == text) << ", screen "
                << (shot->screen() && *shot->screen() == screen) << ", map " << bool(shot->map())
                << ", scene " << describeScene(shot->scene());
        }
    }

    // The spill file in the application's private temporary folder.
    static QString spillFile() {
        const QFileInfoList files =
            QDir(paths::temporaryFolder())
                .entryInfoList({QStringLiteral("snapshots-*")}, QDir::Files);
        return files.isEmpty() ? QString() : files.front().absoluteFilePath();
    }

    test::SettingsStore store_;
    std::unique_ptr<test::TestAppContext> context_;
    peer::PeerInfo sender_;
    std::int64_t budget_ = 0;
    std::int64_t before_ = 0, peak_ = 0;
    std::map<const AppSnapshot *, int> rounds_;
    std::map<const AppSnapshot *, std::string> scenes_;
    int nextRound_ = 0;
};

} // namespace

// 24 rounds of about 1.1 MiB each against a budget of 4 MiB: today's memory stays within the budget
// (with room for the messages being decoded), also after the start of a project window emptied
// the temporary folder halfway; each snapshot then gives back its text, screenshot, depth image,
// scene and space map as they were sent; emptying the list gives back their memory.
TEST_F(SnapshotBudget, AFloodStaysWithinTheBudgetAndGivesEverySnapshotBack) {
    start(4);
    watchArrivals();
    test::processPendingEvents(); // what making the context posted, before the baseline
    before_ = heapBytes();
    // What one round holds while it is decoded: the message, its payload, the text.
    const std::int64_t decoding = 8 * kMiB;
    flood(24, [](int n) {
        if (n == 12)
            paths::emptyTemporaryFolder();
    });
    EXPECT_LE(peak_, budget_ + decoding) << "at most " << peak_ / kMiB << " MiB";
    // Once the parts on their way to the file are there.
    EXPECT_TRUE(test::waitUntil([&] { return heapBytes() - before_ <= budget_ + kMiB; }, 60s))
        << (heapBytes() - before_) / kMiB << " MiB held for a budget of " << budget_ / kMiB;

    expectEverySnapshotBack();

    context_->snapshots.clear();
    EXPECT_TRUE(test::waitUntil([&] { return heapBytes() - before_ <= kMiB; }, 30s))
        << (heapBytes() - before_) / kMiB << " MiB still held";
}

// The spill file loses what it holds (cut short here; its name alone going loses nothing): the
// snapshot whose parts cannot come back says so in one line, and the application goes on.
TEST_F(SnapshotBudget, ASpillFileThatLostItsPartsIsSaidNotACrash) {
    start(0.5);
    watchArrivals();
    flood(6);
    QString file;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            file = spillFile();
            return !file.isEmpty() && QFileInfo(file).size() > 512 * 1024;
        },
        30s))
        << "no spill file in " << paths::temporaryFolder().toStdString();
    ASSERT_TRUE(QFile::resize(file, 0));
    ASSERT_TRUE(QFile::remove(file));

    test::SaidLines said;
    SnapshotInspector inspector(context_->snapshots, context_->link);
    const auto oldest = context_->snapshots.list().front();
    inspector.select(oldest);
    ASSERT_TRUE(
        test::waitUntil([&] { return said.containsText("could not bring back its"); }, 30s));
    std::size_t lines = 0;
    for (const std::string &line : said.lines())
        lines += line.find("could not bring back") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(said.containsText("JSON text, screenshot"));
    EXPECT_EQ(inspector.jsonText(), "");

    // Later snapshots still arrive, and show.
    const Round next{6};
    send("SNAPSHOT", next.context());
    ASSERT_TRUE(test::waitUntil([&] { return context_->snapshots.list().size() == 8; }, 30s));
    inspector.select(context_->snapshots.list().back());
    EXPECT_TRUE(test::waitUntil([&] { return inspector.jsonText() == next.shownText(); }, 30s));
}

// The shown snapshot is deleted while its parts are on their way back from the spill file: it
// stays shown, so what comes back is shown, not dropped with the list's record of it.
TEST_F(SnapshotBudget, ADeletedSnapshotStillShowsThePartsComingBack) {
    start(0.5);
    watchArrivals();
    flood(6);
    const auto oldest = context_->snapshots.list().front();
    const std::string text = Round{rounds_.at(oldest.get())}.shownText();
    SnapshotInspector inspector(context_->snapshots, context_->link);
    // Once there and back, its parts leave again at once (their copies are in the file), so the
    // next selection finds nothing on its way out and starts the reading.
    inspector.select(oldest);
    ASSERT_TRUE(test::waitUntil([&] { return inspector.jsonText() == text; }, 30s));
    inspector.select(context_->snapshots.list().back());
    ASSERT_TRUE(test::waitUntil([&] { return oldest->residentBytes() == 0; }, 30s))
        << "the oldest snapshot's parts did not leave again";

    inspector.select(oldest);
    inspector.deleteSelectedSnapshot();
    EXPECT_EQ(inspector.selectedShot(), oldest);
    EXPECT_TRUE(test::waitUntil([&] { return inspector.jsonText() == text; }, 30s))
        << "the deleted snapshot's text did not come back";
}
