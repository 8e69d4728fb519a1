/*
 * Tests writing documentation into the project's docs node. Markdown from `saveDocumentation`
 * becomes `docs/<name>.md` under the documents node. Pictures from `saveDocImage` become
 * `docs/images/<name>.png` under one "Images" node, and a later save for the same name overwrites
 * the earlier file and node. File names are cleaned with `docImageFileName` so they stay inside
 * `docs/images`. `FailingDisk` simulates disk faults, under which the old file, folders and tree
 * stay as they were, and saves without a documents node or project folder are refused with a
 * message.
 */
#include "support/FailingDisk.h"
#include "support/ProjectFolder.h"
#include "support/TestSupport.h"
#include "workspace/Project.h"
#include "workspace/ProjectDocumentation.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

using vv::NodePtr;
using vv::NodeType;
using vv::Project;
using vv::ProjectNode;

namespace {

using vv::test::child;

// A project folder with its default nodes, including the documents node, unless `withDocuments` is
// false. In that case the project gets no default nodes and `documents` has no docs node to point
// at.
struct Docs : vv::test::ProjectFolder {
    NodePtr documents;

    explicit Docs(bool withDocuments = true) {
        if (withDocuments)
            project->ensureDefaultNodes();
        documents = project->rootNodeOfType(NodeType::docs);
    }
};

// A solid 8×4 image, so the pixel at (0,0) shows which save last reached the file.
QImage picture(QColor colour) {
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

// Names are mapped as the cases show: ".json" is replaced by ".md", or ".md" is appended. Only the
// final ".json" is replaced ("a.b.json" gives "a.b.md"). Slashes and leading dots become '_':
// "../../evil.json" gives "___.._evil.md".
TEST(Documentation, MarkdownIsSavedNextToTheReadmeAndReused) {
    Docs d;
    ASSERT_TRUE(d.documents);
    struct Case {
        const char *source, *file;
    } cases[] = {{"hello.json", "hello.md"},
                 {"notes", "notes.md"},
                 {"a.b.json", "a.b.md"},
                 {"../../evil.json", "___.._evil.md"},
                 {".hidden", "_hidden.md"}};
    for (const auto &c : cases) {
        NodePtr source = ProjectNode::create(c.source, NodeType::action);
        saveDocumentation(*d.project, "# Doc", source);
        NodePtr doc = child(d.documents, c.file);
        ASSERT_TRUE(doc) << c.source;
        EXPECT_EQ(doc->type(), "Document");
        EXPECT_EQ(doc->relPath(), QString("docs/") + c.file);
        EXPECT_EQ(vv::test::readFile(d.path(QString("docs/") + c.file)), "# Doc") << c.source;
    }
    // Saving again for the same source reuses its node and overwrites its file. Neither the node
    // count nor the file count grows, and the two counts stay equal.
    const size_t count = d.documents->children()->size();
    saveDocumentation(*d.project, "# Again", ProjectNode::create("hello.json", NodeType::action));
    EXPECT_EQ(d.documents->children()->size(), count);
    EXPECT_EQ(vv::test::readFile(d.path("docs/hello.md")), "# Again");
    EXPECT_EQ(QDir(d.path("docs")).entryList(QDir::Files).size(), count);
}

TEST(Documentation, PicturesReplaceEarlierOnesUnderOneImagesNode) {
    Docs d;
    vv::test::SaidLines lines;
    QString error = "untouched";
    EXPECT_EQ(saveDocImage(*d.project, picture(Qt::red), "chair", &error),
              vv::files::WriteOutcome::durable);
    // A successful save leaves the error argument untouched.
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(lines.lines().at(0), "addDocuImage");
    NodePtr images = child(d.documents, "images");
    ASSERT_TRUE(images);
    EXPECT_EQ(images->relPath(), "docs/images/");
    EXPECT_EQ(images->type(), "Images");
    ASSERT_TRUE(child(images, "chair.png"));
    EXPECT_EQ(child(images, "chair.png")->relPath(), "docs/images/chair.png");
    EXPECT_EQ(QImage(d.path("docs/images/chair.png")).pixelColor(0, 0), QColor(Qt::red));

    saveDocImage(*d.project, picture(Qt::blue), "chair");
    EXPECT_EQ(QImage(d.path("docs/images/chair.png")).pixelColor(0, 0), QColor(Qt::blue));
    // The second save replaced the picture instead of adding one. The documents node's only child
    // is the images node.
    EXPECT_EQ(images->children()->size(), 1u);
    EXPECT_EQ(d.documents->children()->size(), 1u);
}

TEST(Documentation, PictureNamesFromDocumentsStayInsideDocsImages) {
    struct Case {
        // An empty `file` means the name is refused and nothing is written.
        const char *name, *file; // file "" : refused
    } cases[] = {
        {"../../escape", "___.._escape.png"},
        {"a/b", "a_b.png"},
        {"a\\b", "a_b.png"},
        {"..", "__.png"},
        {".profile", "_profile.png"},
        {"x..y", "x..y.png"},
        {"", ""},
        {"item\n1", "item_1.png"},
    };
    // Each name gets a fresh project folder, so files left by one case cannot satisfy another.
    for (const auto &c : cases) {
        EXPECT_EQ(vv::docImageFileName(QString::fromUtf8(c.name)).toStdString(), c.file) << c.name;
        Docs d;
        saveDocImage(*d.project, picture(Qt::green), QString::fromUtf8(c.name));
        const QStringList files = QDir(d.path("docs/images")).entryList(QDir::Files);
        // Only the cleaned file exists in `docs/images`. The checks below confirm that nothing
        // landed in `docs` itself, or in the folder root beside README.md.
        EXPECT_EQ(files, *c.file ? QStringList{c.file} : QStringList{}) << c.name;
        EXPECT_EQ(QDir(d.path("docs")).entryList(QDir::Files).size(), 0) << c.name;
        EXPECT_EQ(QDir(d.dir.path()).entryList(QDir::Files), QStringList{"README.md"}) << c.name;
    }
    // An embedded NUL character is replaced like the control characters above.
    QString nul = "a";
    nul += QChar(0);
    EXPECT_EQ(vv::docImageFileName(nul), "a_.png");
}

// With no documents node, neither save writes a file or adds a node. `docs` exists as a directory
// but stays empty.
TEST(Documentation, WithoutDocumentsNodeOrFolder) {
    Docs d(false);
    saveDocumentation(*d.project, "# Doc", ProjectNode::create("hello.json", NodeType::action));
    saveDocImage(*d.project, picture(Qt::red), "chair");
    EXPECT_TRUE(QFileInfo(d.path("docs")).isDir());
    EXPECT_EQ(QDir(d.path("docs")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    EXPECT_TRUE(d.project->nodes().empty());

    vv::test::SaidLines lines;
    auto bare = Project::create();
    bare->ensureDefaultNodes();
    saveDocumentation(*bare, "# Doc", ProjectNode::create("hello.json", NodeType::action));
    // A project with no folder has nowhere to write, and says so.
    EXPECT_TRUE(lines.contains("no project folder"));
}

TEST(Documentation, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    Docs d;
    NodePtr source = ProjectNode::create("hello.json", NodeType::action);
    QString error;
    ASSERT_EQ(saveDocumentation(*d.project, "# One", source, &error),
              vv::files::WriteOutcome::durable)
        << error.toStdString();
    const size_t count = d.documents->children()->size();
    {
        // The fault hits only the write of "hello.md". The old "# One" must survive, and the node
        // count must stay the same.
        vv::test::FailingDisk disk(vv::test::FailingDisk::Step::write, ENOSPC, "hello.md");
        EXPECT_EQ(saveDocumentation(*d.project, "# Two", source, &error, disk),
                  vv::files::WriteOutcome::failed);
        EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
    }
    EXPECT_EQ(vv::test::readFile(d.path("docs/hello.md")), "# One");
    EXPECT_EQ(d.documents->children()->size(), count);

    // A file that never came to be leaves no node behind.
    {
        // A rename failure on a new file must leave neither a node nor a file behind.
        vv::test::FailingDisk disk(vv::test::FailingDisk::Step::rename, EIO, "other.md");
        EXPECT_EQ(saveDocumentation(*d.project, "# Other",
                                    ProjectNode::create("other.json", NodeType::action), &error,
                                    disk),
                  vv::files::WriteOutcome::failed);
    }
    EXPECT_FALSE(child(d.documents, "other.md"));
    EXPECT_FALSE(QFileInfo::exists(d.path("docs/other.md")));

    // Refused for lack of the docs node. The bare project below is refused earlier, for lack of
    // any folder.
    Docs withoutDocuments(false);
    EXPECT_EQ(saveDocumentation(*withoutDocuments.project, "# Doc", source, &error),
              vv::files::WriteOutcome::failed);
    EXPECT_TRUE(error.contains("no documentation folder")) << error.toStdString();
    auto bare = Project::create();
    bare->ensureDefaultNodes();
    EXPECT_EQ(saveDocumentation(*bare, "# Doc", source, &error), vv::files::WriteOutcome::failed);
    EXPECT_TRUE(error.contains("no folder")) << error.toStdString();
}

// A save that writes no picture says so to its caller, and leaves the old picture, the folders and
// the tree as they were.
TEST(Documentation, APictureThatIsNotWrittenIsReportedAndChangesNothing) {
    {
        Docs d;
        vv::test::SaidLines lines;
        QString error;
        // An empty image is refused before anything touches the disk: `docs` is not created and no
        // images node appears.
        EXPECT_EQ(saveDocImage(*d.project, QImage(), "chair", &error),
                  vv::files::WriteOutcome::failed);
        EXPECT_EQ(error, "There is no picture to save.");
        EXPECT_TRUE(lines.contains("no picture to save"));
        EXPECT_FALSE(d.exists("docs"));
        EXPECT_FALSE(child(d.documents, "images"));
    }
    {
        Docs d;
        ASSERT_EQ(saveDocImage(*d.project, picture(Qt::red), "chair"),
                  vv::files::WriteOutcome::durable);
        const std::string before = d.read("docs/images/chair.png");
        QString error;
        {
            // A sync failure when replacing "chair.png" keeps the old bytes. The directory listing
            // shows that no second file is left in `docs/images`.
            vv::test::FailingDisk disk(vv::test::FailingDisk::Step::sync, ENOSPC, "chair.png");
            EXPECT_EQ(saveDocImage(*d.project, picture(Qt::blue), "chair", &error, disk),
                      vv::files::WriteOutcome::failed);
        }
        EXPECT_TRUE(error.startsWith("No space left on device")) << error.toStdString();
        EXPECT_EQ(d.read("docs/images/chair.png"), before);
        EXPECT_EQ(QDir(d.path("docs/images")).entryList(QDir::Files), QStringList{"chair.png"});

        // A new picture whose write fails gets no node.
        {
            // A failed write of a new picture adds neither a file nor a node under images.
            vv::test::FailingDisk disk(vv::test::FailingDisk::Step::write, ENOSPC, "table.png");
            EXPECT_EQ(saveDocImage(*d.project, picture(Qt::blue), "table", &error, disk),
                      vv::files::WriteOutcome::failed);
        }
        EXPECT_FALSE(d.exists("docs/images/table.png"));
        EXPECT_FALSE(child(child(d.documents, "images"), "table.png"));
    }
    {
        Docs d(false);
        QString error;
        // The exact user-facing messages for a missing docs node and for an unsaved project.
        EXPECT_EQ(saveDocImage(*d.project, picture(Qt::red), "chair", &error),
                  vv::files::WriteOutcome::failed);
        EXPECT_EQ(error, "The project has no documentation folder.");
        auto bare = Project::create();
        bare->ensureDefaultNodes();
        EXPECT_EQ(saveDocImage(*bare, picture(Qt::red), "chair", &error),
                  vv::files::WriteOutcome::failed);
        EXPECT_EQ(error, "The project has no folder yet: save the project first.");
    }
}
