// Showing a file in the file manager when none answers on the session bus: the desktop's opener
// (xdg-open) is handed the file's folder, and its exit status tells the caller whether a program
// took it.
#include "platform/desktop/FileManager.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace vv {
namespace {

// PATH holds only a folder of our own for the length of a test.
class OwnPath {
public:
    OwnPath() : saved_(qgetenv("PATH")) { qputenv("PATH", folder_.path().toLocal8Bit()); }
    ~OwnPath() { qputenv("PATH", saved_); }
    // Puts an executable shell script `name` with `body` into the folder.
    void script(const QString &name, const std::string &body) {
        const QString path = folder_.filePath(name);
        ASSERT_TRUE(test::writeFile(path, "#!/bin/sh\n" + body + "\n"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QByteArray saved_;
    QTemporaryDir folder_;
};

TEST(RevealInFileManager, TheOpenersExitStatusSaysWhetherAProgramTookTheFolder) {
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus answers here: the file manager would be asked first";
    QTemporaryDir place;
    const QString folder = place.filePath(QStringLiteral("my -folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/veltoCA.crt");
    ASSERT_TRUE(test::writeFile(file, "certificate"));
    const QString handed = place.filePath(QStringLiteral("handed"));

    struct Case {
        const char *opener; // what the opener does after noting its arguments
        bool taken;
    } cases[] = {
        {"exit 0", true},      // a file manager opened
        {"exit 3", false},     // no program handles folders
        {"exit 4", false},     // the program that does failed
        {"kill -9 $$", false}, // the opener itself died
    };
    OwnPath path;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opener);
        QFile::remove(handed);
        path.script(QStringLiteral("xdg-open"),
                    "printf '%s|' \"$@\" > '" + handed.toStdString() + "'\n" + c.opener);
        std::optional<bool> taken;
        desktop::revealInFileManager(file, [&](bool answer) {
            EXPECT_FALSE(taken) << "answered twice";
            taken = answer;
        });
        ASSERT_TRUE(test::waitUntil([&] { return taken.has_value(); }));
        EXPECT_EQ(*taken, c.taken);
        EXPECT_EQ(QString::fromStdString(test::readFile(handed)), folder + QStringLiteral("|"))
            << "one argument, the folder";
    }
}

} // namespace
} // namespace vv
