/*
 * Checks where the program's folders lie and that the TLS and temporary folders exist with modes
 * private to their owner. It then checks that emptying the temporary folder removes what is in it,
 * a link included, without following that link out of the folder.
 */
#include "platform/paths/Paths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(Paths, FoldersAreWhereTheyBelongWithPrivateModes) {
    EXPECT_TRUE(vv::paths::appDataFolder().endsWith("/Velto Vavoziri"));
    QString tls = vv::paths::tlsFolder();
    EXPECT_EQ(tls, QDir(vv::paths::appDataFolder()).filePath("quarnelSSL"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tls).constData(), &st), 0);
    // Only the permission bits are compared: 0700, so the owner alone may read, write and enter.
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
    // The link points at a folder outside; emptying must remove the link, not what it names.
    ASSERT_TRUE(QFile::link(outside.path(), tmp.filePath("link-to-outside")));

    EXPECT_EQ(vv::paths::emptyTemporaryFolder(), 3);
    EXPECT_TRUE(tmp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(tmp.path()));
    // The file behind the link still holds its text, so the link was never followed.
    EXPECT_EQ(vv::test::readFile(keep), "precious");
}
