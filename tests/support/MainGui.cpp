// Test entry for windows and views: a QApplication on the display that xvfb-run provides.
#include "platform/process/Signals.h"
#include "support/Loopback.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Each test runs as a process of its own beside the others, and they change the settings:
    // every process gets its own home before anything opens the settings (QSettings fixes its
    // folder on first use, so a home changed later would not reach it).
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    QApplication::setOrganizationName(QStringLiteral("Velto Vavoziri"));
    // A project window starts the device link and may serve its folder: keep both on loopback.
    vv::test::keepNetworkOnLoopback();
    return RUN_ALL_TESTS();
}
