// Saves into a Folder that refuses links: what a request from the network writes can reach no file
// outside the folder through a link that the folder (a project someone else made) carries, on a
// kernel with openat2 and on one without.
#include "platform/files/Folder.h"
#include "platform/files/FileWriter.h"
#include "support/FileModes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

using vv::files::Folder;
using vv::files::Links;
using vv::files::WriteOutcome;
using vv::test::modeOf;
using vv::test::Umask;

namespace {

// The system's file system, with or without openat2; counts the calls that reach it.
class Kernel : public vv::files::FileSystem {
public:
    explicit Kernel(bool openat2) : openat2_(openat2) {}
    int openBeneath(int folderFd, const char *path, int flags, std::uint64_t resolve) override {
        ++calls;
        if (!openat2_) {
            errno = ENOSYS;
            return -1;
        }
        return FileSystem::openBeneath(folderFd, path, flags, resolve);
    }
    int calls = 0;

private:
    bool openat2_;
};

struct Fixture {
    QTemporaryDir dir;
    QString project = dir.filePath("project");
    QString outside = dir.filePath("outside");
    QString secret = outside + "/secret.txt";

    Fixture() {
        EXPECT_TRUE(QDir().mkpath(project + "/run/scan"));
        EXPECT_TRUE(QDir().mkpath(outside + "/scan"));
        EXPECT_TRUE(vv::test::writeFile(secret, "the user's own file"));
        EXPECT_TRUE(vv::test::writeFile(outside + "/scan/context.json", "the user's own file"));
    }
};

} // namespace

TEST(ConfinedFolder, ALinkOnTheWayOrAtTheEndIsRefusedAndNothingOutsideChanges) {
    struct Case {
        const char *name;
        const char *link;   // made in the project folder, pointing outside
        const char *target; // what the link names, in the outside folder
        const char *folder; // the folder opened beneath the project
        const char *file;   // the file written in it
    } cases[] = {
        {"a link at the target", "run/scan/context.json", "secret.txt", "run/scan", "context.json"},
        {"a dangling link at the target", "run/scan/context.json", "missing.txt", "run/scan",
         "context.json"},
        {"the run folder is a link", "run/other", "scan", "run/other", "context.json"},
        {"a folder on the way is a link", "run/deep", ".", "run/deep/scan", "context.json"},
    };
    for (const bool openat2 : {true, false}) {
        for (const Case &c : cases) {
            const std::string name = std::string(c.name) + (openat2 ? "" : ", without openat2");
            Fixture f;
            const QString link = f.project + "/" + c.link;
            ASSERT_TRUE(QFile::link(f.outside + "/" + c.target, link)) << name;
            Kernel kernel(openat2);

            QString error;
            const std::optional<Folder> project =
                Folder::open(f.project, Links::refuse, &error, kernel);
            ASSERT_TRUE(project) << error.toStdString();
            std::optional<Folder> run = project->folder(c.folder, 0755, &error);
            if (run) {
                EXPECT_EQ(run->entry(c.file), Folder::Entry::link) << name;
                EXPECT_EQ(vv::files::writeFile(*run, c.file, "from the network", &error),
                          WriteOutcome::failed)
                    << name;
            }
            EXPECT_EQ(error, vv::files::refusedLinkError(link)) << name;
            EXPECT_TRUE(vv::files::isRefusedLink(error)) << name;
            EXPECT_EQ(vv::test::readFile(f.secret), "the user's own file") << name;
            EXPECT_EQ(vv::test::readFile(f.outside + "/scan/context.json"), "the user's own file")
                << name;
            EXPECT_FALSE(QFileInfo::exists(f.outside + "/missing.txt")) << name;
            EXPECT_EQ(QDir(f.outside + "/scan").entryList(QDir::Files | QDir::Hidden),
                      QStringList{"context.json"})
                << name << ": no temporary file left behind";
            EXPECT_GE(kernel.calls, 1) << name;
        }
    }
}

TEST(ConfinedFolder, FollowingFoldersWriteWhereTheLinksLead) {
    Fixture f;
    ASSERT_TRUE(QFile::link(f.outside, f.project + "/run/shared"));
    const std::optional<Folder> project = Folder::open(f.project, Links::follow);
    ASSERT_TRUE(project);
    const std::optional<Folder> shared = project->folder("run/shared/scan");
    ASSERT_TRUE(shared);
    EXPECT_EQ(vv::files::writeFile(*shared, "note.txt", "mine"), WriteOutcome::durable);
    EXPECT_EQ(vv::test::readFile(f.outside + "/scan/note.txt"), "mine");
}

// What a Folder makes gets the mode it is asked for, whatever the umask; what is there keeps its
// own, and a file written in it gets the options' mode.
TEST(ConfinedFolder, MadeFoldersAndFilesGetTheirModesWhateverTheUmask) {
    for (const mode_t mask : {mode_t(0), mode_t(077)}) {
        const Umask umask(mask);
        Fixture f;
        ASSERT_EQ(::chmod(QFile::encodeName(f.project + "/run").constData(), 0750), 0);
        const std::optional<Folder> project = Folder::open(f.project, Links::refuse);
        ASSERT_TRUE(project);
        const std::optional<Folder> made = project->folder("run/new/deeper", 0755);
        ASSERT_TRUE(made) << "umask " << mask;
        EXPECT_EQ(modeOf(f.project + "/run/new"), 0755u) << "umask " << mask;
        EXPECT_EQ(modeOf(f.project + "/run/new/deeper"), 0755u) << "umask " << mask;
        EXPECT_EQ(modeOf(f.project + "/run"), 0750u) << "umask " << mask;

        vv::files::WriteOptions options;
        options.mode = 0744;
        EXPECT_EQ(vv::files::writeFile(*made, "run.sh", "#!/bin/zsh\n", nullptr, options),
                  WriteOutcome::durable);
        EXPECT_EQ(modeOf(f.project + "/run/new/deeper/run.sh"), 0744u) << "umask " << mask;
        EXPECT_EQ(vv::test::readFile(f.project + "/run/new/deeper/run.sh"), "#!/bin/zsh\n");
    }
}
