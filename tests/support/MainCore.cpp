// Test entry for model code: a QGuiApplication on the offscreen platform (fonts and images work,
// no window system needed), settings and data folders in Qt's test locations under a home of the
// process's own.
#include "platform/process/Signals.h"
#include "support/CaseIsolation.h"
#include "support/HangWatch.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    vv::test::captureSaidLines();
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Test processes run beside each other and change the settings: every process gets its own
    // home before anything opens the settings, or two tests that set the same key at once read
    // each other's value; each case then gets a home of its own within the process.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    QGuiApplication::setOrganizationName(QStringLiteral("Velto Vavoziri"));
    vv::test::isolateEachCase(/*loopback*/ false);
    vv::test::watchNestedEventLoops();
    return RUN_ALL_TESTS();
}
