// Test entry for windows and views: a QApplication on the display that xvfb-run provides.
#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    QApplication::setOrganizationName(QStringLiteral("Velto Vavoziri"));
    return RUN_ALL_TESTS();
}
