// Rules of the application shell that need no window: the state-change lines, the settings
// window's texts, the recent-documents list and what revealing a file asks of the file manager.

#include "app/EditorPreferences.h"
#include "app/RecentDocuments.h"
#include "app/ScenePhase.h"
#include "platform/desktop/FileManager.h"
#include "platform/settings/Settings.h"
#include "support/SettingsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using namespace vv;

// Every test gets a settings store of its own.
class ShellRules : public ::testing::Test {
protected:
    // A fatal assertion in SetUp skips the test body, so no test runs against settings that could
    // not be given their own store.
    void SetUp() override { ASSERT_TRUE(store_.isValid()); }
    test::SettingsStore store_;
};

TEST_F(ShellRules, EachApplicationStatePrintsItsLine) {
    // Hidden and Suspended both map to the same "background" line, so scenePhaseLine does not tell
    // those two states apart.
    const std::pair<Qt::ApplicationState, const char *> cases[] = {
        {Qt::ApplicationActive, "---> active"},
        {Qt::ApplicationInactive, "---> inactive"},
        {Qt::ApplicationHidden, "---> background"},
        {Qt::ApplicationSuspended, "---> background"},
    };
    // Streaming the state as an int names the failing case, since Qt::ApplicationState does not
    // print on its own.
    for (const auto &[state, line] : cases)
        EXPECT_EQ(scenePhaseLine(state), QString::fromLatin1(line)) << int(state);
}

TEST_F(ShellRules, ThemeNamesReadCapitalisedWordByWord) {
    // The cases pin the rule: each space-separated word gets a capital first letter and lowercase
    // rest ("SOLARIZED" becomes "Solarized"), digits stay as they are, a double space is kept and
    // an empty name stays empty.
    const std::pair<const char *, const char *> cases[] = {
        {"idea", "Idea"},
        {"vs2015", "Vs2015"},
        {"atom one dark", "Atom One Dark"},
        {"SOLARIZED  light", "Solarized  Light"},
        {"", ""},
    };
    for (const auto &[name, shown] : cases)
        EXPECT_EQ(editorPreferences::displayThemeName(QString::fromLatin1(name)),
                  QString::fromLatin1(shown));
    const QStringList names = editorPreferences::themeNames();
    EXPECT_TRUE(names.contains(QStringLiteral("idea")));
    EXPECT_TRUE(names.contains(QStringLiteral("vs2015")));
}

TEST_F(ShellRules, FontSizeLabelShowsWholePoints) {
    // 12.6 shows as 13 and 12.4 as 12, so the size is rounded to the nearest whole point rather
    // than cut off.
    const std::pair<double, const char *> cases[] = {
        {12.0, "Font Size (12 pts)"}, {12.6, "Font Size (13 pts)"}, {12.4, "Font Size (12 pts)"},
        {9.0, "Font Size (9 pts)"},   {36.0, "Font Size (36 pts)"},
    };
    for (const auto &[size, label] : cases)
        EXPECT_EQ(editorPreferences::fontSizeLabel(size), QString::fromLatin1(label)) << size;
}

TEST_F(ShellRules, StoredPreferencesStartAtTheirDefaults) {
    // Each test has a fresh store, so every value read here is the default the settings code
    // supplies for an unset key.
    EXPECT_TRUE(settings::boolValue(settings::autoConnect));
    EXPECT_FALSE(settings::boolValue(settings::autoServe));
    EXPECT_FALSE(settings::boolValue(settings::useTLS));
    EXPECT_EQ(settings::stringValue(settings::lightThemeName), QStringLiteral("idea"));
    EXPECT_EQ(settings::stringValue(settings::darkThemeName), QStringLiteral("vs2015"));
    EXPECT_EQ(settings::doubleValue(settings::fontSize), 12.0);
    EXPECT_FALSE(settings::boolValue(settings::showTheme));
    EXPECT_TRUE(recentDocuments::list().isEmpty());
}

TEST_F(ShellRules, RecentDocumentsKeepTheNewestExistingFilesFirst) {
    QTemporaryDir dir;
    QStringList files;
    // Adding maximumCount + 2 files pushes the two oldest out; each add puts its file at the
    // front, so the last file written ends up first.
    for (int i = 0; i < recentDocuments::maximumCount + 2; ++i) {
        files.append(dir.filePath(QStringLiteral("p%1.arproject").arg(i)));
        ASSERT_TRUE(test::writeFile(files.last(), "{}"));
        recentDocuments::add(files.last());
    }
    QStringList list = recentDocuments::list();
    ASSERT_EQ(list.size(), recentDocuments::maximumCount);
    EXPECT_EQ(list.first(), files.last());
    EXPECT_FALSE(list.contains(files.first())); // the oldest fell off

    // Opening one again moves it to the front without a second entry; a file that went away is
    // no longer offered.
    recentDocuments::add(files[5]);
    // The file is deleted after it was added, so list() must check that each entry exists when it
    // is read, not only when it was added.
    QFile::remove(files[7]);
    list = recentDocuments::list();
    EXPECT_EQ(list.first(), files[5]);
    EXPECT_EQ(list.count(files[5]), 1);
    EXPECT_FALSE(list.contains(files[7]));

    // After clear() the list is empty even though the files are still on disk.
    recentDocuments::clear();
    EXPECT_TRUE(recentDocuments::list().isEmpty());
}

TEST_F(ShellRules, RevealSelectsAnExistingFileElseShowsItsFolder) {
    QTemporaryDir dir;
    // The blank in the folder name lets the checks below prove that the URI is percent-encoded.
    const QString folder = dir.filePath(QStringLiteral("my certs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/veltoCA.crt");

    // The certificate is not written yet, so the request shows the folder that would hold it, not
    // the file.
    desktop::RevealRequest missing = desktop::revealRequest(file);
    EXPECT_EQ(missing.method, QStringLiteral("ShowFolders"));
    ASSERT_EQ(missing.uris.size(), 1);
    EXPECT_EQ(QUrl(missing.uris.first()).toLocalFile(), folder);
    EXPECT_EQ(missing.folder, folder);

    ASSERT_TRUE(test::writeFile(file, "-----BEGIN CERTIFICATE-----\n"));
    // Once the file exists, the request switches to selecting the item itself, and its URI still
    // maps back to the same local path.
    desktop::RevealRequest present = desktop::revealRequest(file);
    EXPECT_EQ(present.method, QStringLiteral("ShowItems"));
    ASSERT_EQ(present.uris.size(), 1);
    // The URI is percent-encoded, so a blank in a folder name reaches the file manager intact.
    EXPECT_TRUE(present.uris.first().startsWith(QStringLiteral("file://")));
    EXPECT_TRUE(present.uris.first().contains(QStringLiteral("my%20certs/veltoCA.crt")));
    EXPECT_EQ(QUrl(present.uris.first()).toLocalFile(), file);
}

} // namespace
