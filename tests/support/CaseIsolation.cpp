#include "support/CaseIsolation.h"

#include "support/Loopback.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vv::test {
namespace {

class FreshHome : public ::testing::EmptyTestEventListener {
public:
    explicit FreshHome(bool loopback) : loopback_(loopback) {}

private:
    void OnTestStart(const ::testing::TestInfo &) override {
        previous_ = qgetenv("HOME");
        // Homes stay until the process ends: code that keeps a folder it found once (a private
        // temporary folder, say) must not find it gone in the next case.
        homes_.push_back(std::make_unique<QTemporaryDir>());
        const QString home = homes_.back()->path();
        qputenv("HOME", home.toLocal8Bit());
        // QSettings keeps the folder it found first; point it at the new home by name.
        const QString config = home + QStringLiteral("/.config");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
        if (loopback_)
            writeLoopbackSettings(config);
    }
    void OnTestEnd(const ::testing::TestInfo &) override { qputenv("HOME", previous_); }

    // What keepNetworkOnLoopback() stores, written as one file: storing each key is a durable
    // save of its own, too slow to repeat before every case.
    static void writeLoopbackSettings(const QString &config) {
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

    const bool loopback_;
    QByteArray previous_;
    std::vector<std::unique_ptr<QTemporaryDir>> homes_;
};

} // namespace

void isolateEachCase(bool loopback) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHome(loopback));
}

} // namespace vv::test
