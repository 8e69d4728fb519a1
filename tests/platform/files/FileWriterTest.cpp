// The one writer of saved files: the old file stays until the new one is wholly and durably in
// place, failures carry the system's reason, and modes, links and pairs come out as promised.
#include "platform/files/FileWriter.h"
#include "support/FailingDisk.h"
#include "support/FileModes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using vv::files::WriteOutcome;
using vv::test::FailingDisk;
using vv::test::Umask;
using Step = FailingDisk::Step;

namespace {

// Fixture giving each test its own temporary folder; path names a file inside it.
class FileWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString &name) const { return dir_.filePath(name); }
    // Every entry of the folder, hidden ones too: a save leaves no temporary file behind.
    QStringList entries() const {
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    static mode_t modeOf(const QString &path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        // Masking with 07777 keeps set-id and sticky bits, so a stray one would fail a comparison.
        return st.st_mode & 07777;
    }

    QTemporaryDir dir_;
};

} // namespace

// Until the rename, a failure keeps the old file. The folder sync fails after it: the new file is
// in place and the save says so (written, durability not confirmed), not that it failed.
TEST_F(FileWriter, AFailingDiskKeepsTheOldFileAndSaysWhy) {
    // step is where FailingDisk makes the disk fail with code, acceptBytes is how many bytes get
    // through first, and newSize is the size of the file being saved.
    struct Case {
        const char *name;
        Step step;
        int code;
        size_t newSize;
        size_t acceptBytes;
        const char *reason;
        bool replaced; // the folder sync fails after the new file is in place
    } cases[] = {
        {"full at once", Step::write, ENOSPC, 100, 0, "No space left on device", false},
        // Smaller than a stdio or Qt buffer: a buffered writer only learns at its flush.
        {"full in the middle of a small file", Step::write, ENOSPC, 16 * 1024, 4000,
         "No space left on device", false},
        {"full in the middle of a large file", Step::write, ENOSPC, 3 << 20, 1 << 20,
         "No space left on device", false},
        {"over quota", Step::write, EDQUOT, 10, 0, "Disk quota exceeded", false},
        {"the data sync fails", Step::sync, EIO, 100, 0, "Input/output error", false},
        {"the rename fails", Step::rename, EROFS, 100, 0, "Read-only file system", false},
        {"the folder sync fails", Step::syncFolder, EIO, 100, 0, "Input/output error", true},
    };
    const std::string old = "the old text, which must survive";
    for (const auto &c : cases) {
        const QString file = path(QStringLiteral("doc.json"));
        ASSERT_TRUE(vv::test::writeFile(file, old));
        const QByteArray fresh(qsizetype(c.newSize), 'n');
        QString error;
        {
            // The seam lives only inside this block, so the checks after it read the disk with no
            // failures.
            FailingDisk disk(c.step, c.code, {}, c.acceptBytes);
            EXPECT_EQ(vv::files::writeFile(file, fresh, &error, {}, disk),
                      c.replaced ? WriteOutcome::notConfirmed : WriteOutcome::failed)
                << c.name;
            // At least one failure proves that the fault fired at the chosen step.
            EXPECT_GE(disk.failures(), 1) << c.name;
        }
        // The reason is the system's text for the code, then ": " and the path at fault: the
        // folder for a folder sync, the file otherwise.
        EXPECT_EQ(error, QString::fromLatin1(c.reason) + QStringLiteral(": ") +
                             (c.step == Step::syncFolder ? dir_.path() : file))
            << c.name;
        EXPECT_EQ(vv::test::readFile(file), c.replaced ? fresh.toStdString() : old) << c.name;
        // Only doc.json is left: the failed save's temporary file is gone too.
        EXPECT_EQ(entries(), QStringList{QStringLiteral("doc.json")}) << c.name;
    }
}

// A real limit of the kernel rather than the seam: writes past it fail with EFBIG, as writes
// on a full disk fail with ENOSPC.
TEST_F(FileWriter, AFileSizeLimitOfTheSystemFailsTheSaveToo) {
    const QString file = path(QStringLiteral("doc.json"));
    ASSERT_TRUE(vv::test::writeFile(file, "old"));
    // Ignoring SIGXFSZ turns the kernel's signal for writing past RLIMIT_FSIZE into a plain EFBIG
    // from the write, where the signal would otherwise end the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // A limit of 1000 bytes against a save of 5000.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const WriteOutcome saved = vv::files::writeFile(file, QByteArray(5000, 'x'), &error);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(saved, WriteOutcome::failed);
    EXPECT_EQ(error, QStringLiteral("File too large: ") + file);
    EXPECT_EQ(vv::test::readFile(file), "old");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("doc.json")});
}

TEST_F(FileWriter, ModesFollowTheOldFileOrTheOptionsWhateverTheUmask) {
    // With umask 0, the modes the writer chooses show unchanged.
    const Umask open(0);
    struct Case {
        const char *name;
        std::optional<mode_t> existing; // the file before the save, with this mode
        vv::files::WriteOptions options;
        mode_t expected;
    } cases[] = {
        {"new, plain", std::nullopt, {}, 0666},
        {"new, private", std::nullopt, {0600, false, true}, 0600},
        {"existing keeps its mode", 0640, {}, 0640},
        {"existing keeps its mode over the new-file mode", 0640, {0644, false, true}, 0640},
        {"existing made private", 0666, {0600, true, true}, 0600},
    };
    for (const auto &c : cases) {
        const QString file = path(QStringLiteral("f"));
        QFile::remove(file);
        if (c.existing) {
            ASSERT_TRUE(vv::test::writeFile(file, "old"));
            // Each existing file is given its mode directly, so the case's starting mode does not
            // depend on the umask.
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), *c.existing), 0);
        }
        QString error;
        ASSERT_EQ(vv::files::writeFile(file, "new", &error, c.options), WriteOutcome::durable)
            << error.toStdString();
        EXPECT_EQ(vv::test::readFile(file), "new") << c.name;
        EXPECT_EQ(modeOf(file), c.expected) << c.name;
    }
    // Under umask 022 a plain new file gets 0666 & ~022 = 0644.
    const Umask usual(022);
    QFile::remove(path(QStringLiteral("f")));
    ASSERT_EQ(vv::files::writeFile(path(QStringLiteral("f")), "new"), WriteOutcome::durable);
    EXPECT_EQ(modeOf(path(QStringLiteral("f"))), 0644u);
}

TEST_F(FileWriter, LinksAreFollowedAndReplacingCanBeRefused) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("real"))));
    const QString real = path(QStringLiteral("real/target.txt"));
    ASSERT_TRUE(vv::test::writeFile(real, "old"));
    const QString link = path(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(real, link));
    // Writing through the link replaces the target's contents, and the link stays a link.
    ASSERT_EQ(vv::files::writeFile(link, "new"), WriteOutcome::durable);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(vv::test::readFile(real), "new");

    vv::files::WriteOptions keep;
    keep.replace = false;
    QString error;
    // With replace off, an existing file is refused with the system's text for EEXIST.
    EXPECT_EQ(vv::files::writeFile(real, "newer", &error, keep), WriteOutcome::failed);
    EXPECT_EQ(error, QStringLiteral("File exists: ") + real);
    // The link itself counts.
    EXPECT_EQ(vv::files::writeFile(link, "newer", &error, keep), WriteOutcome::failed);
    EXPECT_EQ(vv::test::readFile(real), "new");
    // A name that does not exist yet is still written with replace off.
    EXPECT_EQ(vv::files::writeFile(path(QStringLiteral("fresh.txt")), "made", &error, keep),
              WriteOutcome::durable);
    EXPECT_EQ(vv::test::readFile(path(QStringLiteral("fresh.txt"))), "made");

    EXPECT_EQ(vv::files::writeFile(path(QStringLiteral("real")), "x", &error),
              WriteOutcome::failed);
    // A folder in the file's place fails with EISDIR's text.
    EXPECT_EQ(error, QStringLiteral("Is a directory: ") + path(QStringLiteral("real")));
    EXPECT_EQ(vv::files::writeFile(path(QStringLiteral("missing/x")), "x", &error),
              WriteOutcome::failed);
    // Only the start is compared; the text after the reason is left open.
    EXPECT_TRUE(error.startsWith(QStringLiteral("No such file or directory: ")))
        << error.toStdString();
}

TEST_F(FileWriter, APairIsReplacedWholeOrNotAtAll) {
    const QString key = path(QStringLiteral("local.key")), crt = path(QStringLiteral("local.crt"));
    auto pair = [&](const char *k, const char *c) {
        // The strings are static so the views in the returned array stay valid after the lambda
        // returns. Each call overwrites them, so an array must be used before the next call.
        static std::string keyBytes, crtBytes;
        keyBytes = k;
        crtBytes = c;
        return std::array<vv::files::PendingFile, 2>{
            vv::files::PendingFile{key, QByteArrayView(keyBytes), {}},
            vv::files::PendingFile{crt, QByteArrayView(crtBytes), {}}};
    };
    // The first pair is written in full so that each failing case below has old files to keep.
    ASSERT_TRUE(vv::files::writeFiles(pair("key 1", "crt 1")));
    struct Case {
        const char *name;
        Step step;
        const char *match;
        size_t failedFile;
    } cases[] = {
        {"the key cannot be written", Step::write, "local.key", 0},
        {"the certificate cannot be written", Step::write, "local.crt", 1},
        {"the certificate does not sync", Step::sync, "local.crt", 1},
        // The key is in place by then and goes back to the old one.
        {"the certificate cannot be renamed", Step::rename, "local.crt", 1},
    };
    for (const auto &c : cases) {
        QString error;
        // 99 is no file's index, so the check shows that writeFiles set it.
        size_t failed = 99;
        {
            // The name given picks which file of the pair the failure hits.
            FailingDisk disk(c.step, ENOSPC, QString::fromLatin1(c.match));
            EXPECT_FALSE(vv::files::writeFiles(pair("key 2", "crt 2"), &error, &failed, disk))
                << c.name;
        }
        EXPECT_EQ(failed, c.failedFile) << c.name;
        EXPECT_TRUE(error.startsWith(QStringLiteral("No space left on device: "))) << c.name;
        // Both files keep the first pair's contents, whichever file failed and at whichever step.
        EXPECT_EQ(vv::test::readFile(key), "key 1") << c.name;
        EXPECT_EQ(vv::test::readFile(crt), "crt 1") << c.name;
        // Two entries: no temporary file is left behind.
        EXPECT_EQ(entries().size(), 2) << c.name << ": " << entries().join(' ').toStdString();
    }
    // Without an old key there is none to put back: the new one goes again.
    QFile::remove(key);
    {
        FailingDisk disk(Step::rename, ENOSPC, QStringLiteral("local.crt"));
        EXPECT_FALSE(vv::files::writeFiles(pair("key 3", "crt 3"), nullptr, nullptr, disk));
    }
    // The new key that was already in place is taken away again, and the certificate keeps its old
    // contents.
    EXPECT_FALSE(QFile::exists(key));
    EXPECT_EQ(vv::test::readFile(crt), "crt 1");

    ASSERT_TRUE(vv::files::writeFiles(pair("key 4", "crt 4")));
    EXPECT_EQ(vv::test::readFile(key), "key 4");
    EXPECT_EQ(vv::test::readFile(crt), "crt 4");
    EXPECT_EQ(entries().size(), 2);

    // Both are in place when the folder does not sync: written, durability not confirmed.
    {
        // No name is given: the folder sync fails for the pair as a whole.
        FailingDisk disk(Step::syncFolder, EIO);
        QString error;
        // writeFilesTogether reports an outcome rather than a bool, so written-but-unconfirmed can
        // be told apart from failed.
        EXPECT_EQ(vv::files::writeFilesTogether(pair("key 5", "crt 5"), &error, nullptr, disk),
                  WriteOutcome::notConfirmed);
        EXPECT_EQ(error, QStringLiteral("Input/output error: ") + dir_.path());
    }
    EXPECT_EQ(vv::test::readFile(key), "key 5");
    EXPECT_EQ(vv::test::readFile(crt), "crt 5");
    EXPECT_EQ(entries().size(), 2);
}

TEST_F(FileWriter, CopiesKeepTheSourceModeAndNeverLeaveAPartialFile) {
    const QString source = path(QStringLiteral("source.bin"));
    const std::string bytes(3 << 20, 's');
    ASSERT_TRUE(vv::test::writeFile(source, bytes));
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    const QString copy = path(QStringLiteral("copy.bin"));
    {
        // The copy's disk fills after 1 MiB of the 3 MiB source.
        FailingDisk disk(Step::write, ENOSPC, QStringLiteral("copy.bin"), 1 << 20);
        QString error;
        EXPECT_EQ(vv::files::copyFile(source, copy, &error, {}, disk), WriteOutcome::failed);
        EXPECT_EQ(error, QStringLiteral("No space left on device: ") + copy);
    }
    // The failed copy leaves no file, not even a partial one.
    EXPECT_FALSE(QFile::exists(copy));
    ASSERT_EQ(vv::files::copyFile(source, copy), WriteOutcome::durable);
    EXPECT_EQ(vv::test::readFile(copy), bytes);
    // The copy takes the source's 0640 rather than a new-file mode.
    EXPECT_EQ(modeOf(copy), 0640u);
}
