/*
 * Formats numbers with std::to_chars, which ignores the locale. It writes either two fixed
 * decimals or the shortest text that reads back the same, with ".0" appended when that text reads
 * as a plain integer.
 */
#include "platform/sg/Format.h"

#include <charconv>

namespace vv::sg {

namespace {

QString withFraction(const char *begin, const char *end) {
    QString s = QString::fromLatin1(begin, static_cast<qsizetype>(end - begin));
    bool plain = true;
    // An 'e' marks an exponent, and 'n' or 'i' occur in "nan" and "inf"; only digits with an
    // optional sign, such as "42" or "-3", get ".0".
    for (QChar c : s)
        if (c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('n') ||
            c == QLatin1Char('i'))
            plain = false;
    if (plain)
        s += QLatin1String(".0");
    return s;
}

} // namespace

QString fixed2(double value) {
    // to_chars ignores the locale, unlike printf; it writes what "%.2f" writes in the C locale.
    char buf[400];
    // 400 bytes hold the largest finite double in fixed notation: 309 digits with a sign and two
    // decimals.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (r.ec != std::errc())
        return QStringLiteral("nan");
    return QString::fromLatin1(buf, static_cast<qsizetype>(r.ptr - buf));
}

QString fixed2(const Vec3 &v) {
    return fixed2(v.x) + QLatin1Char(' ') + fixed2(v.y) + QLatin1Char(' ') + fixed2(v.z);
}

QString shortestFloat(float value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return withFraction(buf, r.ptr);
}

QString shortestDouble(double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return withFraction(buf, r.ptr);
}

} // namespace vv::sg
