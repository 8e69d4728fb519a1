#pragma once
// Settings of the test's own: QSettings is pointed at a fresh folder (both formats) for as long as
// the object lives, and the device link and the file server are kept on loopback. Make one in a
// fixture's SetUp (or hold it as a member) before anything reads a setting.

#include "support/Loopback.h"

#include <QSettings>
#include <QTemporaryDir>

namespace vv::test {

class SettingsStore {
public:
    SettingsStore() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        keepNetworkOnLoopback();
    }
    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};

} // namespace vv::test
