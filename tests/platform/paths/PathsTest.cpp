/*
 * Checks where the paths functions put their folders and how the settings functions store their
 * file. The TLS folder and the temporary folder are created with owner-only modes, and emptying
 * the temporary folder removes its entries without following a symbolic link that leads out of it.
 * Settings keep owner-only modes even under a zero umask, and a store that fails through
 * FailingDisk leaves the old file in place. The umask test asserts that the settings file does not
 * exist yet, so it must run in a fresh home, before the settings test writes that file.
 */
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "support/FailingDisk.h"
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
    // The TLS folder must be created inside the data folder with mode 0700.
    QString tls = vv::paths::tlsFolder();
    EXPECT_EQ(tls, QDir(vv::paths::appDataFolder()).filePath("quarnelSSL"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tls).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QString tmp = vv::paths::temporaryFolder();
    ASSERT_EQ(::stat(QFile::encodeName(tmp).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call returns the same path.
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
    // The link points at a folder outside; emptying must remove the link itself and leave the file
    // behind it alone.
    ASSERT_TRUE(QFile::link(outside.path(), tmp.filePath("link-to-outside")));

    // 3 matches the three entries at the top level: a.txt, sub and the link.
    EXPECT_EQ(vv::paths::emptyTemporaryFolder(), 3);
    // QDir::System is included so that even a dangling link left behind would be listed.
    EXPECT_TRUE(tmp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    // The folder itself stays; only its contents go.
    EXPECT_TRUE(QFileInfo::exists(tmp.path()));
    EXPECT_EQ(vv::test::readFile(keep), "precious");
}

// The data folder holds the peer key and the settings file the accepted devices: both (and the
// settings file's folder) stay the user's own under a umask that would open them to everyone, and
// ones an earlier version left open are closed again.
TEST(Paths, TheDataFolderAndTheSettingsFileArePrivateWhateverTheUmask) {
    // A zero umask masks no bits, so only modes the code sets itself can produce 0700 and 0600;
    // the old mask is restored at the end.
    const mode_t previous = ::umask(0);
    auto modeOf = [](const QString &path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 0777;
    };
    const QString settingsFile =
        QSettings(QStringLiteral("Velto Vavoziri"), QStringLiteral("Velto Vavoziri")).fileName();
    ASSERT_FALSE(QFileInfo::exists(settingsFile));
    // The second round starts from the modes the chmod calls below opened wide, and it must close
    // them again.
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
    // The stored value survives both rounds.
    EXPECT_EQ(vv::settings::value(vv::settings::acceptedPeers).toStringList(),
              QStringList{QStringLiteral("ab12")});
    ::umask(previous);
}

// A setting stored while the disk fails leaves the file as it was (the accepted devices must not
// vanish), says so, and the next store on a healthy disk keeps every key.
TEST(Settings, AStoreThatFailsKeepsTheOldFile) {
    using Step = vv::test::FailingDisk::Step;
    const QString settingsFile =
        QSettings(QStringLiteral("Velto Vavoziri"), QStringLiteral("Velto Vavoziri")).fileName();
    ASSERT_TRUE(vv::settings::setValue(vv::settings::acceptedPeers, QStringList{"ab12", "cd34"}));
    ASSERT_TRUE(vv::settings::setValue(vv::settings::fontSize, 14.5));
    const std::string before = vv::test::readFile(settingsFile);
    ASSERT_FALSE(before.empty());

    // Fails in turn at the write, the sync and the rename. The disk goes out of scope before the
    // file is read back.
    for (Step step : {Step::write, Step::sync, Step::rename}) {
        SCOPED_TRACE(int(step));
        {
            vv::test::FailingDisk disk(step, ENOSPC, QStringLiteral("Velto Vavoziri"), 10);
            vv::test::SaidLines said;
            EXPECT_FALSE(vv::settings::setValue(vv::settings::useTLS, true, disk));
            EXPECT_TRUE(said.containsText("Could not save the setting useTLS: "));
            EXPECT_GT(disk.failures(), 0);
        }
        // The file is byte for byte what it was before the failed store.
        EXPECT_EQ(vv::test::readFile(settingsFile), before);
        EXPECT_FALSE(vv::settings::boolValue(vv::settings::useTLS));
        const QStringList left =
            QDir(QFileInfo(settingsFile).absolutePath()).entryList(QDir::Files);
        // Only the settings file is left in its folder, so no half-written file remains from the
        // failed store.
        EXPECT_EQ(left, QStringList{QFileInfo(settingsFile).fileName()});
    }

    // With a healthy disk the same store succeeds, and the keys written before the failures are
    // all still there.
    EXPECT_TRUE(vv::settings::setValue(vv::settings::useTLS, true));
    EXPECT_TRUE(vv::settings::boolValue(vv::settings::useTLS));
    EXPECT_EQ(vv::settings::doubleValue(vv::settings::fontSize), 14.5);
    EXPECT_EQ(vv::settings::value(vv::settings::acceptedPeers).toStringList(),
              (QStringList{"ab12", "cd34"}));
}
