#include "workspace/FileText.h"

#include <algorithm>

namespace vv {

namespace {

constexpr char bom[] = "\xEF\xBB\xBF";

} // namespace

std::optional<qsizetype> FileText::firstInvalidUtf8(QByteArrayView bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return i; // a continuation byte without lead, C0, C1 or F5..FF
        }
        if (i + 1 >= n || data[i + 1] < low || data[i + 1] > high)
            return i;
        for (int k = 2; k < length; ++k)
            if (i + k >= n || data[i + k] < 0x80 || data[i + k] > 0xBF)
                return i;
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
