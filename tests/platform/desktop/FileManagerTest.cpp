// Handing things to the desktop's programs: the desktop's opener (xdg-open) is handed an address,
// or a file's folder when no file manager answers on the session bus, and its exit status tells
// the caller whether a program took it.
#include "platform/desktop/FileManager.h"
#include "platform/desktop/DesktopService.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

// What each way the opener can end means for the caller.
struct OpenerCase {
    const char *opener; // what the opener does after noting its arguments
    bool taken;
};
const OpenerCase openerCases[] = {
    {"exit 0", true},      // a program took it
    {"exit 3", false},     // no program handles the kind
    {"exit 4", false},     // the program that does failed
    {"kill -9 $$", false}, // the opener itself died
};

// Runs `handOver` once per opener case; each time the opener must be handed `expected` alone,
// and the answer must be the case's, once.
void expectOpenerAnswers(const std::function<void(desktop::Taken)> &handOver,
                         const QString &expected) {
    QTemporaryDir place;
    const QString handed = place.filePath(QStringLiteral("handed"));
    OwnPath path;
    for (const OpenerCase &c : openerCases) {
        SCOPED_TRACE(c.opener);
        QFile::remove(handed);
        path.script(QStringLiteral("xdg-open"),
                    "printf '%s|' \"$@\" > '" + handed.toStdString() + "'\n" + c.opener);
        std::optional<bool> taken;
        handOver([&](bool answer) {
            EXPECT_FALSE(taken) << "answered twice";
            taken = answer;
        });
        ASSERT_TRUE(test::waitUntil([&] { return taken.has_value(); }));
        EXPECT_EQ(*taken, c.taken);
        EXPECT_EQ(QString::fromStdString(test::readFile(handed)), expected + QStringLiteral("|"))
            << "one argument";
    }
}

TEST(DesktopOpener, AFileManagerThatDoesNotAnswerLeavesTheFolderToTheOpener) {
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus answers here: the file manager would be asked first";
    QTemporaryDir place;
    const QString folder = place.filePath(QStringLiteral("my -folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/veltoCA.crt");
    ASSERT_TRUE(test::writeFile(file, "certificate"));
    expectOpenerAnswers(
        [&](desktop::Taken taken) { desktop::revealInFileManager(file, std::move(taken)); },
        folder);
}

TEST(DesktopOpener, AnAddressGoesToTheOpenerEncoded) {
    const std::unique_ptr<desktop::DesktopService> system = desktop::systemDesktop();
    expectOpenerAnswers(
        [&](desktop::Taken taken) {
            system->openUrl(QUrl(QStringLiteral("https://example.org/a page?x=1#top")),
                            std::move(taken));
        },
        QStringLiteral("https://example.org/a%20page?x=1#top"));
}

} // namespace
} // namespace vv
