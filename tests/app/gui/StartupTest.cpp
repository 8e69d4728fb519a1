#include "support/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

// Starts the real executable on the test display and waits until the window system knows a
// top-level window of it.
TEST(Startup, TheApplicationOpensAWindow) {
    QProcess app;
    app.setProgram(QStringLiteral(VV_BINARY_DIR "/velto-vavoziri"));
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start();
    ASSERT_TRUE(app.waitForStarted(vv::test::hangDeadlineMs()));
    bool seen =
        vv::test::waitUntil([] {
            QProcess xwininfo;
            xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
            if (!xwininfo.waitForFinished(5000))
                return false;
            QString tree = QString::fromUtf8(xwininfo.readAllStandardOutput());
            return tree.contains(QStringLiteral("\"velto-vavoziri\"")) &&
                   tree.contains(QStringLiteral("Velto Vavoziri"));
        });
    app.kill();
    app.waitForFinished(5000);
    EXPECT_TRUE(seen);
}
