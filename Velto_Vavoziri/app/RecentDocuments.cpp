/*
 * Reads and writes the recent-documents list in the stored preferences. add rewrites the whole
 * stored list each time. list and lastFolder drop files that are gone at the moment they read it.
 */
#include "app/RecentDocuments.h"

#include "platform/settings/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace vv::recentDocuments {

QStringList list() {
    QStringList result;
    for (const QString &path : settings::value(settings::recentDocuments).toStringList()) {
        if (QFileInfo(path).isFile())
            result.append(path);
    }
    return result;
}

void add(const QString &path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList paths = settings::value(settings::recentDocuments).toStringList();
    // Removing before prepending keeps each path listed once, so reopening a document moves it to
    // the front.
    paths.removeAll(absolute);
    paths.prepend(absolute);
    // Stored paths whose file is gone still count toward maximumCount, as only list() leaves them
    // out.
    while (paths.size() > maximumCount)
        paths.removeLast();
    settings::setValue(settings::recentDocuments, paths);
}

void clear() {
    settings::setValue(settings::recentDocuments, QStringList());
}

QString lastFolder() {
    const QStringList paths = list();
    return paths.isEmpty() ? QDir::homePath() : QFileInfo(paths.first()).absolutePath();
}

} // namespace vv::recentDocuments
