// The name rules every layer checks with: uploads, run processes, renames, new files and copies.
#include "platform/paths/FileNames.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

// One row gives a name and what each of the two rules must say of it.
struct Case {
    const char *what;
    QString name;
    bool singleFileName;
    bool runName;
};

} // namespace

// In this table, every name the run rule accepts the single-name rule accepts too. The run rule
// also refuses blanks, non-ASCII letters, shell characters, line breaks and names over 64
// characters. Both rules refuse the empty name, dot, dot-dot, slashes, backslashes and NUL.
TEST(FileNames, OneTableForBothRules) {
    // 64 characters is the longest name the run rule takes; one more fails it.
    const QString sixtyFour(64, u'a');
    const Case cases[] = {
        {"plain", "scan", true, true},
        {"all run characters", "a.b-c_D9", true, true},
        {"64 characters", sixtyFour, true, true},
        {"65 characters", sixtyFour + u'a', true, false},
        {"file with extension", "photo.jpg", true, true},
        {"blank", "my photo.jpg", true, false},
        {"non-ASCII", QStringLiteral("caf\u00e9.json"), true, false},
        {"quote and semicolon", "a;touch pwned'", true, false},
        {"dollar", "$FOLDER", true, false},
        {"empty", "", false, false},
        {"dot", ".", false, false},
        {"dot dot", "..", false, false},
        {"three dots", "...", true, true},
        {"leading dot", ".hidden", true, true},
        {"slash", "a/b", false, false},
        {"leading slash", "/etc", false, false},
        {"backslash", "a\\b", false, false},
        {"NUL", QString::fromUtf16(u"a\0b", 3), false, false},
        {"line break", "a\nb", true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vv::names::isSingleFileName(c.name), c.singleFileName) << c.what;
        EXPECT_EQ(vv::names::isRunName(c.name), c.runName) << c.what;
    }
}
