// Test entry for windows and views: a QApplication on the display that xvfb-run provides.
#include "peerlink/VeltoVR.h"
#include "support/Loopback.h"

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
    // A project window starts the device link and may serve its folder: keep both on loopback.
    vv::test::keepNetworkOnLoopback();
    // Certificate renewal belongs to the server's tests, not to every window that starts the link.
    vv::VeltoVR::setCertificateRenewal(nullptr);
    const int result = RUN_ALL_TESTS();
    // A window's start-up task may have started the device link: end it before the application.
    vv::VeltoVR::resetForTesting();
    return result;
}
