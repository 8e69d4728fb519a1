#include "support/CaseIsolation.h"

#include "support/Loopback.h"

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace vv::test {
namespace {

class FreshHome : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override {
        previous_ = qgetenv("HOME");
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home_->path().toLocal8Bit());
        // QSettings keeps the folder it found first; point it at the new home by name.
        const QString config = home_->path() + QStringLiteral("/.config");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
        keepNetworkOnLoopback();
    }
    void OnTestEnd(const ::testing::TestInfo &) override {
        qputenv("HOME", previous_);
        home_.reset();
    }

    QByteArray previous_;
    std::unique_ptr<QTemporaryDir> home_;
};

} // namespace

void isolateEachCase() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
}

} // namespace vv::test
