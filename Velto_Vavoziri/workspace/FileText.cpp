/*
 * Converts between a project file's bytes and editable text. decode strips a leading byte-order
 * mark, scans the rest with utf8Length to find the first invalid byte and its line, then decodes
 * it. encode turns the text back into UTF-8 and puts the mark back when asked.
 */
#include "workspace/FileText.h"

#include "platform/text/Utf8.h"

#include <algorithm>

namespace vv {

namespace {

constexpr char bom[] = "\xEF\xBB\xBF";

} // namespace

std::optional<qsizetype> FileText::firstInvalidUtf8(QByteArrayView bytes) {
    const std::string_view data(bytes.constData(), size_t(bytes.size()));
    for (size_t i = 0; i < data.size();) {
        // A length of 0 marks an invalid sequence at i.
        const size_t length = utf8Length(data, i);
        if (length == 0)
            return qsizetype(i);
        i += length;
    }
    return std::nullopt;
}

FileText FileText::decode(const QByteArray &bytes) {
    FileText result;
    QByteArrayView body(bytes);
    if (body.startsWith(QByteArrayView(bom, 3))) {
        result.byteOrderMark = true;
        body = body.sliced(3);
    }
    if (const std::optional<qsizetype> bad = firstInvalidUtf8(body)) {
        result.firstBadByte = *bad + (result.byteOrderMark ? 3 : 0);
        result.firstBadLine = int(std::count(body.begin(), body.begin() + *bad, '\n')) + 1;
    }
    // Invalid bytes decode to replacement characters. This text is for display only and is not
    // meant to be written back.
    result.text = QString::fromUtf8(body);
    return result;
}

QByteArray FileText::encode(const QString &text, bool byteOrderMark) {
    QByteArray bytes = text.toUtf8();
    // An editor may hand over the mark as the text's first character: it is written once.
    if (byteOrderMark && !text.startsWith(QChar(0xFEFF)))
        bytes.prepend(bom, 3);
    return bytes;
}

} // namespace vv
