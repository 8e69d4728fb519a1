/*
 * Reads a sample library file into samples, and keeps the resource library in one function-local
 * static that is built on the first call.
 */
#include "library/SampleLibrary.h"

#include "platform/log/Say.h"

#include <QFile>
#include <QFileInfo>

namespace vv {

std::vector<Sample> loadSampleLibrary(const QString &path) {
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("error:") + file.errorString());
        return {};
    }
    try {
        return Sample::decodeList(file.readAll());
    } catch (const SampleError &e) {
        say(std::string("error:") + e.what());
        return {};
    }
}

const std::vector<Sample> &sampleLibrary() {
    // Initialised once, so a failed read leaves the library empty for the rest of the process.
    static const std::vector<Sample> library = loadSampleLibrary(QLatin1String(sampleLibraryPath));
    return library;
}

} // namespace vv
