// Test entry for windows and views: a QApplication on the display that xvfb-run provides.
#include "platform/process/Signals.h"
#include "support/CaseIsolation.h"
#include "support/HangWatch.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    vv::test::captureSaidLines();
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Test processes run beside each other and change the settings: every process gets its own
    // home before anything opens the settings, and each case a home of its own within it (which
    // also keeps the device link and the file server of a project window on loopback).
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    QApplication::setOrganizationName(QStringLiteral("Velto Vavoziri"));
    vv::test::isolateEachCase(/*loopback*/ true);
    vv::test::watchNestedEventLoops();
    return RUN_ALL_TESTS();
}
