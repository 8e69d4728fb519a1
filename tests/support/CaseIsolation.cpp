#include "support/CaseIsolation.h"

#include "support/Loopback.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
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
        // What keepNetworkOnLoopback() stores, written as one file: storing each key is a
        // durable save of its own, too slow to repeat before every case.
        QDir().mkpath(config + QStringLiteral("/Velto Vavoziri"));
        QFile file(config + QStringLiteral("/Velto Vavoziri/Velto Vavoziri.conf"));
        const QByteArray text = "[General]\n"
                                "peerMulticast=false\n"
                                "peerBindAddress=127.0.0.1\n"
                                "peerBeaconPort=0\n"
                                "peerUnicastTargets=\n"
                                "networkInterface=lo\n"
                                "fileServerPort=" +
                                QByteArray::number(freeLoopbackPort()) + "\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            ADD_FAILURE() << "could not write the settings of the case";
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
