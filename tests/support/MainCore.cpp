// Test entry for model code: a QGuiApplication on the offscreen platform (fonts and images work,
// no window system needed), settings and data folders in Qt's test locations.
#include "platform/process/Signals.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    QGuiApplication::setOrganizationName(QStringLiteral("Velto Vavoziri"));
    return RUN_ALL_TESTS();
}
