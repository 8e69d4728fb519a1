#pragma once
// How the bytes of a project file become the text the application shows and edits, and back.
// Project files are UTF-8. A file that is not valid UTF-8 is shown with replacement characters
// but never written back from that text: its bytes are the user's and stay as they are. A
// byte-order mark is taken off for editing and put back when the text is written.
//
// Threads: any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace vv {

struct FileText {
    QString text;
    // The file began with the UTF-8 byte-order mark (not part of `text`).
    bool byteOrderMark = false;
    // Where the first byte that is not UTF-8 stands: its offset in the file and its line
    // (1-based); none for valid UTF-8.
    std::optional<qsizetype> firstBadByte;
    int firstBadLine = 0;

    bool isValidUtf8() const { return !firstBadByte; }

    // Decodes a file's bytes. Overlong forms, surrogates, code points above U+10FFFF and cut
    // sequences are not UTF-8.
    static FileText decode(const QByteArray &bytes);
    // The bytes of `text` as a file with (or without) the byte-order mark.
    static QByteArray encode(const QString &text, bool byteOrderMark);
    // The offset of the first byte that is not part of valid UTF-8; none when all are.
    static std::optional<qsizetype> firstInvalidUtf8(QByteArrayView bytes);
};

} // namespace vv
