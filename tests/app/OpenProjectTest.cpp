// "Open Project": taking an existing project document over into a new window's project.

#include "app/OpenProject.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace vv;

// A copy of a fixture file in a folder of its own.
QString copyFixture(const QTemporaryDir &dir, const QString &fixture, const QString &name) {
    // The copy takes the requested name rather than the fixture's, so a test can open the same
    // content under another file name, as the second test does by renaming Empty to Other.
    const QString path = dir.filePath(name);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; a
    // failed copy is reported, the path is still returned, and the open that follows then fails on
    // a missing file.
    EXPECT_TRUE(QFile::copy(test::fixture(fixture), path));
    return path;
}

TEST(OpenProject, TakesTheStoredFieldsAndNodesAndAttachesTheFolder) {
    QTemporaryDir dir;
    const QString path = copyFixture(dir, QStringLiteral("app/demo/Demo.arproject"),
                                     QStringLiteral("Demo.arproject"));
    ProjectPtr project = Project::create();
    // ASSERT ends the test here if the open fails, because every check below reads fields the open
    // should have filled.
    ASSERT_TRUE(openProjectFile(*project, path));

    // The stored name is empty, so the file's name gives it.
    EXPECT_EQ(project->name(), QStringLiteral("Demo"));
    // Saving this project again must not erase what the file held.
    EXPECT_EQ(project->desc(), QStringLiteral("A small demo project"));
    EXPECT_EQ(project->remoteServer(), QStringLiteral("https://example.com/ar/"));
    EXPECT_EQ(project->sourceControl(), QStringLiteral("https://example.com/git/demo.git"));
    EXPECT_EQ(project->idPrefix(), QStringLiteral("com.example.demo"));
    ASSERT_EQ(project->nodes().size(), 4u);
    // The first node is the project document itself, with a path relative to the project folder.
    EXPECT_EQ(project->nodes().front()->relPath(), QStringLiteral("Demo.arproject"));
    // The folder is attached as its absolute path with a trailing slash, so a file at
    // /tmp/d/Demo.arproject gives /tmp/d/.
    EXPECT_EQ(project->localPath(), QDir(dir.path()).absolutePath() + QStringLiteral("/"));
}

TEST(OpenProject, AStoredNameStaysAndAnEmptyNodeListKeepsTheWelcome) {
    QTemporaryDir dir;
    const QString path =
        copyFixture(dir, QStringLiteral("app/Empty.arproject"), QStringLiteral("Other.arproject"));
    ProjectPtr project = Project::create();
    ASSERT_TRUE(openProjectFile(*project, path));
    // The file is opened as Other.arproject, yet the name stays the one stored inside it.
    EXPECT_EQ(project->name(), QStringLiteral("Stored"));
    EXPECT_TRUE(project->nodes().empty());
    EXPECT_FALSE(project->localPath().isEmpty());
}

TEST(OpenProject, AFileThatDoesNotDecodeChangesNothing) {
    QTemporaryDir dir;
    const QString broken = copyFixture(dir, QStringLiteral("app/Broken.arproject"),
                                       QStringLiteral("Broken.arproject"));
    // Three inputs that cannot be opened: a file whose content does not decode, a path with no
    // file, and a folder instead of a file.
    for (const QString &path :
         {broken, dir.filePath(QStringLiteral("missing.arproject")), dir.path()}) {
        // A fresh project for each input, named beforehand, so the checks can tell whether a
        // failed open touched it.
        ProjectPtr project = Project::create();
        project->setName(QStringLiteral("Mine"));
        test::SaidLines said;
        EXPECT_FALSE(openProjectFile(*project, path));
        // The failure must be reported in text containing "open failed".
        EXPECT_TRUE(said.containsText("open failed")) << path.toStdString();
        EXPECT_EQ(project->name(), QStringLiteral("Mine"));
        EXPECT_TRUE(project->nodes().empty());
        EXPECT_TRUE(project->localPath().isEmpty());
    }
}

} // namespace
