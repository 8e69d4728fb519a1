/*
 * Checks names before they become part of a path: isSingleFileName refuses only what could leave
 * its folder, while isRunName allows nothing but a fixed ASCII set.
 */
#include "platform/paths/FileNames.h"

namespace vv::names {

bool isSingleFileName(QStringView name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() == 0)
            return false;
    return true;
}

bool isRunName(QStringView name) {
    // Dots are in the allowed set, so "." and ".." must be refused here; the limit of 64 counts
    // UTF-16 units.
    if (name.isEmpty() || name.size() > 64 || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace vv::names
