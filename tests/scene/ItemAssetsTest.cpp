#include "scene/ItemAssets.h"
#include "scene/PictureShare.h"

#include "support/TestSupport.h"
#include "support/WorkerThread.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vv;

TEST(ItemAssets, ProjectFilesStayInsideTheProjectFolder) {
    QTemporaryDir project, elsewhere;
    const QString folder = project.path();
    ASSERT_TRUE(test::writeFile(elsewhere.filePath(QStringLiteral("passwd")), "secret"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), project.filePath(QStringLiteral("out"))));
    using Kind = ItemAsset::Kind;
    const struct Case {
        QString asset;
        Kind kind;
        QString path; // relative to the folder, for project files
    } cases[] = {
        {QStringLiteral("$SERVER/img/a.png"), Kind::ProjectFile, QStringLiteral("img/a.png")},
        {QStringLiteral("$SERVER/img/a b.png"), Kind::ProjectFile, QStringLiteral("img/a b.png")},
        {QStringLiteral("$SERVER/img/#1.png"), Kind::ProjectFile, QStringLiteral("img/#1.png")},
        {QStringLiteral("$SERVER/img/100%25.png"), Kind::ProjectFile,
         QStringLiteral("img/100%25.png")},
        {QStringLiteral("$SERVER/img/../b.png"), Kind::ProjectFile, QStringLiteral("b.png")},
        {QStringLiteral("$SERVER//etc/passwd"), Kind::ProjectFile, QStringLiteral("etc/passwd")},
        {QStringLiteral("$SERVER/../b.png"), Kind::Refused, {}},
        {QStringLiteral("$SERVER/img/../../b.png"), Kind::Refused, {}},
        {QStringLiteral("$SERVER/.."), Kind::Refused, {}},
        {QStringLiteral("$SERVER/"), Kind::Refused, {}},
        {QStringLiteral("$SERVERb.png"), Kind::Refused, {}},
        {QStringLiteral("/etc/passwd"), Kind::Refused, {}},
        {QStringLiteral("file:///etc/passwd"), Kind::Refused, {}},
        {QStringLiteral("file:") + folder + QStringLiteral("/3D/chair.glb"), Kind::ProjectFile,
         QStringLiteral("3D/chair.glb")},
        {QUrl::fromLocalFile(folder + QStringLiteral("/3D/a b#1.glb")).toString(QUrl::FullyEncoded),
         Kind::ProjectFile, QStringLiteral("3D/a b#1.glb")},
        {QStringLiteral("file:") + folder + QStringLiteral("/3D/a b.glb"), Kind::ProjectFile,
         QStringLiteral("3D/a b.glb")},
        {QStringLiteral("file:") + folder + QStringLiteral("/3D/../chair.glb"), Kind::ProjectFile,
         QStringLiteral("chair.glb")},
        {QStringLiteral("file:") + folder + QStringLiteral("/../chair.glb"), Kind::Refused, {}},
        {QStringLiteral("file:") + folder + QStringLiteral("/3D/../../x/chair.glb"),
         Kind::Refused,
         {}},
        {QStringLiteral("file:") + folder + QStringLiteral("-other/chair.glb"), Kind::Refused, {}},
        {QStringLiteral("file:3D/chair.glb"), Kind::Refused, {}},
        {QStringLiteral("file://host") + folder + QStringLiteral("/chair.glb"), Kind::Refused, {}},
        // Through a link inside the folder that leads out of it.
        {QStringLiteral("file:") + folder + QStringLiteral("/out/passwd"), Kind::Refused, {}},
        {QStringLiteral("$SERVER/out/passwd"), Kind::Refused, {}},
        {QStringLiteral("https://example.org/a b.png"), Kind::Refused, {}},
        {QStringLiteral("http://"), Kind::Refused, {}},
        {QStringLiteral("https://example.org/a.png"), Kind::Web, {}},
        {QStringLiteral("http://127.0.0.1:8000/img/a.png"), Kind::Web, {}},
    };
    for (const QString &base : {folder, folder + QLatin1Char('/')}) {
        for (const Case &k : cases) {
            SCOPED_TRACE(k.asset.toStdString());
            const ItemAsset a = resolveItemAsset(k.asset, base);
            EXPECT_EQ(a.kind, k.kind) << a.problem.toStdString();
            if (k.kind == Kind::ProjectFile) {
                EXPECT_TRUE(a.url.isLocalFile());
                EXPECT_EQ(a.url.toLocalFile(), folder + QLatin1Char('/') + k.path);
                EXPECT_EQ(a.url, QUrl::fromLocalFile(folder + QLatin1Char('/') + k.path));
            }
            if (k.kind == Kind::Refused) {
                EXPECT_FALSE(a.problem.isEmpty());
            }
        }
    }
    EXPECT_EQ(resolveItemAsset(QStringLiteral("$SERVER/a.png"), {}).kind, Kind::Refused);
}

TEST(ItemAssets, ReadingHasTheSizeLimit) {
    QTemporaryDir project;
    ASSERT_TRUE(test::writeFile(project.filePath(QStringLiteral("small.bin")), "12345"));
    ASSERT_TRUE(
        test::writeFile(project.filePath(QStringLiteral("large.bin")), std::string(50, 'x')));
    WebLimits limits;
    limits.maxBytes = 10;
    test::SaidLines said;
    const auto small = readItemAsset(
        QStringLiteral("$SERVER/small.bin"),
        resolveItemAsset(QStringLiteral("$SERVER/small.bin"), project.path()), limits);
    ASSERT_TRUE(small);
    EXPECT_EQ(*small, "12345");
    EXPECT_TRUE(said.lines().empty());
    const auto large = readItemAsset(
        QStringLiteral("$SERVER/large.bin"),
        resolveItemAsset(QStringLiteral("$SERVER/large.bin"), project.path()), limits);
    EXPECT_FALSE(large);
    EXPECT_TRUE(
        said.contains("Oops, the asset $SERVER/large.bin cannot be shown: larger than 10 bytes"));
    // Credentials of a web address stay out of the printed line.
    said.clear();
    const QString secret = QStringLiteral("http://user:secret@127.0.0.1:1/a.png");
    EXPECT_FALSE(test::onWorkerThread(
        [&] { return readItemAsset(secret, resolveItemAsset(secret, {}), limits); }));
    ASSERT_EQ(said.lines().size(), 1u);
    EXPECT_EQ(said.lines()[0].find("secret"), std::string::npos) << said.lines()[0];
}

// Pictures read through one share: the same file with the same bytes is one image (one texture
// for the renderer); a file rewritten with other bytes, or another file, is a picture of its own;
// a picture nobody holds any more is not kept.
TEST(ItemAssets, PicturesAreSharedByFileAndContent) {
    QTemporaryDir project;
    const auto save = [&](const char *name, const QColor &colour) {
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(project.filePath(QString::fromLatin1(name))));
    };
    save("a.png", Qt::red);
    save("b.png", Qt::red);
    PictureShare share;
    const auto read = [&](const char *name, PictureShare *with) {
        return readItemPicture(QStringLiteral("$SERVER/") + QString::fromLatin1(name),
                               project.path(), WebLimits{}, with);
    };
    QImage first = read("a.png", &share), again = read("a.png", &share);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_NE(read("a.png", nullptr).cacheKey(), first.cacheKey()); // no share, no sharing
    QImage other = read("b.png", &share);
    EXPECT_NE(other.cacheKey(), first.cacheKey());
    EXPECT_EQ(other.pixelColor(0, 0), QColor(Qt::red));

    save("a.png", Qt::blue);
    const QImage changed = read("a.png", &share);
    EXPECT_NE(changed.cacheKey(), first.cacheKey());
    EXPECT_EQ(changed.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(first.pixelColor(0, 0), QColor(Qt::red)); // what was shown before stays

    // Bytes that are no picture are not kept.
    ASSERT_TRUE(test::writeFile(project.filePath(QStringLiteral("c.png")), "not a picture"));
    test::SaidLines said;
    const qsizetype kept = share.keptBytes();
    EXPECT_TRUE(read("c.png", &share).isNull());
    EXPECT_EQ(share.keptBytes(), kept);
    EXPECT_EQ(said.lines().size(), 1u);

    // The first and the changed picture of a.png and the one of b.png are held here; once only
    // the changed one is, storing another picture lets the others go.
    EXPECT_EQ(kept, 3 * changed.sizeInBytes());
    first = again = other = QImage();
    save("d.png", Qt::green);
    const QImage green = read("d.png", &share);
    EXPECT_EQ(share.keptBytes(), changed.sizeInBytes() + green.sizeInBytes());
    EXPECT_EQ(read("a.png", &share).cacheKey(), changed.cacheKey());
}
