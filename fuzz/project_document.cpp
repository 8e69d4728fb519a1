// Project documents come from anywhere: whatever bytes are read, decoding either fails with a
// ProjectDocumentError or gives a project whose written form reads back to the same bytes.
#include "workspace/Project.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        auto project = vv::Project::fromDocument(bytes);
        const QByteArray written = project->toDocument();
        if (vv::Project::fromDocument(written)->toDocument() != written)
            std::abort();
    } catch (const vv::ProjectDocumentError &) {
    }
    // Drop the README work that decoding scheduled for projects that are gone.
    QCoreApplication::sendPostedEvents();
    return 0;
}
