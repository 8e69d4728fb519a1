#pragma once
// The number of pages of a PDF file as Qt's PDF writer makes it (its page tree's /Count); -1
// when there is none.

#include <QByteArray>
#include <QRegularExpression>

namespace vv::test {

inline int pdfPageCount(const QByteArray &pdf) {
    static const QRegularExpression pages(
        QStringLiteral("/Type\\s*/Pages\\b[^>]*?/Count\\s+(\\d+)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pages.match(QString::fromLatin1(pdf));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace vv::test
