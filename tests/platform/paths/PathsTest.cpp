#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(Paths, FoldersAreWhereTheyBelongWithPrivateModes) {
    EXPECT_TRUE(vv::paths::appDataFolder().endsWith("/Velto Vavoziri"));
    QString tls = vv::paths::tlsFolder();
    EXPECT_EQ(tls, QDir(vv::paths::appDataFolder()).filePath("quarnelSSL"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tls).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QString tmp = vv::paths::temporaryFolder();
    ASSERT_EQ(::stat(QFile::encodeName(tmp).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(tmp, vv::paths::temporaryFolder());
}

TEST(Paths, EmptyingTheTemporaryFolderNeverReachesOutside) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QString keep = QDir(outside.path()).filePath("keep.txt");
    ASSERT_TRUE(vv::test::writeFile(keep, "precious"));

    QDir tmp(vv::paths::temporaryFolder());
    ASSERT_TRUE(vv::test::writeFile(tmp.filePath("a.txt"), "x"));
    ASSERT_TRUE(vv::test::writeFile(tmp.filePath("sub/b.txt"), "y"));
    ASSERT_TRUE(QFile::link(outside.path(), tmp.filePath("link-to-outside")));

    EXPECT_EQ(vv::paths::emptyTemporaryFolder(), 3);
    EXPECT_TRUE(tmp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(tmp.path()));
    EXPECT_EQ(vv::test::readFile(keep), "precious");
}

// The data folder holds the peer key and the settings file the accepted devices: both (and the
// settings file's folder) stay the user's own under a umask that would open them to everyone, and
// ones an earlier version left open are closed again.
TEST(Paths, TheDataFolderAndTheSettingsFileArePrivateWhateverTheUmask) {
    const mode_t previous = ::umask(0);
    auto modeOf = [](const QString &path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 0777;
    };
    const QString settingsFile =
        QSettings(QStringLiteral("Velto Vavoziri"), QStringLiteral("Velto Vavoziri")).fileName();
    ASSERT_FALSE(QFileInfo::exists(settingsFile));
    for (int round = 0; round < 2; ++round) {
        const QString folder = vv::paths::appDataFolder();
        vv::settings::setValue(vv::settings::acceptedPeers, QStringList{QStringLiteral("ab12")});
        EXPECT_EQ(modeOf(folder), 0700u) << round;
        EXPECT_EQ(modeOf(settingsFile), 0600u) << round;
        EXPECT_EQ(modeOf(QFileInfo(settingsFile).absolutePath()), 0700u) << round;
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        ::chmod(QFile::encodeName(settingsFile).constData(), 0666);
        ::chmod(QFile::encodeName(QFileInfo(settingsFile).absolutePath()).constData(), 0777);
    }
    EXPECT_EQ(vv::settings::value(vv::settings::acceptedPeers).toStringList(),
              QStringList{QStringLiteral("ab12")});
    ::umask(previous);
}
