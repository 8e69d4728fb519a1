// Older snapshots nobody holds rest at about the size they arrived in, and give back exactly what
// they had when held.
#include "peerlink/ARSpaceMap.h"
#include "peerlink/AppSnapshot.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/SpaceMapNodes.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Node.h"
#include "support/PngBytes.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vv::AppSnapshot;
using vv::SnapshotList;
using vv::SnapshotType;

namespace {

QImage noise(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(int(seed + x * 7) % 256, (y * 13) % 256, (x ^ y) % 256));
    return image;
}

QByteArray png(const QImage &image) {
    return vv::test::pngBytes(image);
}

vv::ARSpaceMap spaceMap() {
    vv::ARSpaceMap map;
    map.center = {0, 0, 0};
    map.extent = {4, 2, 4};
    map.points = {0.5f, 0.25f, -1, 1.5f, 0.75f, -2};
    map.sessionId = "s";
    map.contextId = "c";
    return map;
}

std::size_t pointCount(const AppSnapshot &shot) {
    const auto &nodes = shot.mapNodes();
    if (!nodes || !nodes->points)
        return 0;
    return nodes->points->geometry()->as<vv::sg::Instanced>()->transforms.size();
}

struct Rest : ::testing::Test {
    QTemporaryDir spillFolder;
    SnapshotList list{SnapshotList::kDefaultMemoryBudget, {}, spillFolder.path()};
    int sceneReads = 0;
    const QImage screen = noise(320, 200, 1), depth = noise(64, 48, 2);

    Rest() {
        // A scene file here is its root's name.
        list.setSceneReader([this](const QByteArray &file, SnapshotList::SceneDone done) {
            ++sceneReads;
            done(vv::sg::Node::make(QString::fromUtf8(file)), {});
        });
    }

    std::shared_ptr<AppSnapshot> whole() {
        auto shot = list.make(SnapshotType::app);
        shot->setTightJson(R"({"a":[1,2]})");
        shot->setScreen(screen, png(screen));
        shot->setDepth(depth, png(depth));
        shot->setScene(vv::sg::Node::make(QStringLiteral("Room")), "Room");
        const vv::ARSpaceMap map = spaceMap();
        shot->setMap(map, std::make_shared<const vv::SpaceMapNodes>(vv::makeSpaceMapNodes(map)));
        return shot;
    }
};

// Resting keeps the files and the map's records, lets go of what decoding made of them, and
// holding the snapshot makes the same parts again; let go, it rests again. The newest one never
// rests: parts still arrive for it.
TEST_F(Rest, AnOlderSnapshotRestsAndComesBackTheSameWhenHeld) {
    auto first = whole();
    list.append(first);
    const std::size_t awake = list.residentBytes();
    ASSERT_TRUE(first->screen());
    list.append(whole());
    EXPECT_FALSE(first->screen());
    EXPECT_FALSE(first->depth());
    EXPECT_FALSE(first->scene());
    EXPECT_FALSE(first->mapNodes());
    ASSERT_TRUE(first->map());
    EXPECT_EQ(first->json(), "{\n  \"a\" : [\n    1,\n    2\n  ]\n}");
    EXPECT_TRUE(list.list().back()->screen());
    // The files are far smaller than the pixels of noise this regular.
    EXPECT_LT(list.residentBytes() - awake, awake / 2);

    for (int round = 0; round < 2; ++round) {
        SnapshotList::Hold held = list.hold(first);
        ASSERT_TRUE(vv::test::waitUntil([&] {
            return first->screen() && first->depth() && first->scene() && first->mapNodes();
        })) << "round "
            << round;
        EXPECT_EQ(*first->screen(), screen);
        EXPECT_EQ(*first->depth(), depth);
        EXPECT_EQ(first->scene()->name(), QStringLiteral("Room"));
        EXPECT_EQ(pointCount(*first), 2u);
        EXPECT_EQ(sceneReads, round + 1);
        held.reset();
        EXPECT_FALSE(first->screen());
        EXPECT_FALSE(first->scene());
    }
}

// A picture rests only when its file is kept, and the file is kept only when smaller than the
// pixels: otherwise the pixels stay.
TEST_F(Rest, APictureRestsOnlyWithAFileSmallerThanItsPixels) {
    const QImage tiny = noise(4, 4, 3);
    const struct {
        const char *what;
        QImage image;
        QByteArray file;
        bool rests;
    } cases[] = {
        {"a PNG smaller than its pixels", screen, png(screen), true},
        {"no file", screen, {}, false},
        {"a file larger than its pixels", tiny, QByteArray(4096, 'x'), false},
    };
    for (const auto &c : cases) {
        list.clear();
        auto shot = list.make(SnapshotType::app);
        shot->setScreen(c.image, c.file);
        list.append(shot);
        list.append(list.make(SnapshotType::app));
        EXPECT_EQ(!shot->screen(), c.rests) << c.what;
        SnapshotList::Hold held = list.hold(shot);
        ASSERT_TRUE(vv::test::waitUntil([&] { return shot->screen().has_value(); })) << c.what;
        EXPECT_EQ(*shot->screen(), c.image) << c.what;
    }
}

// Past the budget, pictures go to the spill file as their files, and come back from there decoded
// as before.
TEST_F(Rest, PicturesSpillAsTheirFilesAndComeBackDecoded) {
    SnapshotList small{1, {}, spillFolder.path()};
    small.setSceneReader([](const QByteArray &file, SnapshotList::SceneDone done) {
        done(vv::sg::Node::make(QString::fromUtf8(file)), {});
    });
    auto first = small.make(SnapshotType::app);
    first->setScreen(screen, png(screen));
    first->setDepth(depth, png(depth));
    small.append(first);
    small.append(small.make(SnapshotType::app));
    ASSERT_TRUE(vv::test::waitUntil([&] { return small.residentBytes() == 0; }))
        << "the first snapshot's files written to the spill file";
    SnapshotList::Hold held = small.hold(first);
    ASSERT_TRUE(vv::test::waitUntil([&] { return first->screen() && first->depth(); }));
    EXPECT_EQ(*first->screen(), screen);
    EXPECT_EQ(*first->depth(), depth);
}

} // namespace
