#pragma once
// File modes in tests: the process's umask replaced while a Umask lives, and the permission bits
// of a path (a link's own, not followed), for tests of modes that must not depend on the umask.

#include <QFile>
#include <QString>
#include <sys/stat.h>

namespace vv::test {

class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t old_;
};

// The permission bits of `path`, or 07777 (no mode a test expects) when there is nothing there.
inline mode_t modeOf(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

} // namespace vv::test
