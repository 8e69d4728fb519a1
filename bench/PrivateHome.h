#pragma once
// A benchmark that changes settings or accepts a device does so in a home folder of its own, so
// the user's settings are never read or touched. Made before the application object, which reads
// the configuration folders once.

#include <QTemporaryDir>
#include <QtGlobal>

namespace vv::bench {

class PrivateHome {
public:
    PrivateHome() {
        qputenv("HOME", dir_.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

private:
    QTemporaryDir dir_;
};

} // namespace vv::bench
