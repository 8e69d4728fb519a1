#pragma once
// How GoogleTest prints Qt's text types: as quoted text (control characters escaped), not as the
// bytes of the object or a list of its characters. Every test target includes this before
// its first line (vv_test), so a failed EXPECT_EQ on two QStrings shows the two texts.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <ostream>

namespace vv::test {

// `text` in quotes; quotes, backslashes and control characters escaped. With `bytes`, characters
// above 0x7f are escaped too: bytes need not be text.
inline void printQuoted(QStringView text, std::ostream *os, bool bytes = false) {
    static constexpr char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            out += u'\\';
            out += c;
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u < 0x20 || u == 0x7f || (bytes && u > 0x7f)) {
            out += QLatin1String("\\x");
            out += QLatin1Char(hex[(u >> 4) & 0xf]);
            out += QLatin1Char(hex[u & 0xf]);
        } else {
            out += c;
        }
    }
    out += u'"';
    *os << out.toStdString();
}

} // namespace vv::test

// Found by argument-dependent lookup: beside the types, in Qt's namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) {
    vv::test::printQuoted(text, os);
}
inline void PrintTo(QStringView text, std::ostream *os) {
    vv::test::printQuoted(text, os);
}
inline void PrintTo(const QByteArray &bytes, std::ostream *os) {
    vv::test::printQuoted(QString::fromLatin1(bytes), os, true);
}
inline void PrintTo(const QUrl &url, std::ostream *os) {
    vv::test::printQuoted(url.toString(QUrl::FullyEncoded), os);
}
QT_END_NAMESPACE
