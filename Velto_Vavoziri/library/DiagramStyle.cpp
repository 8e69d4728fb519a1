/*
 * Each style is a function-local static built on first use. all() holds its own copies, so named()
 * returns pointers into that list, which stay valid for the rest of the program.
 */
#include "library/DiagramStyle.h"

namespace vv {

const DiagramStyle &DiagramStyle::compact() {
    static const DiagramStyle style{QStringLiteral("Compact"), &markdown::MarkdownTheme::compact()};
    return style;
}

const DiagramStyle &DiagramStyle::gitHub() {
    static const DiagramStyle style{QStringLiteral("GitHub"), &markdown::MarkdownTheme::gitHub()};
    return style;
}

const std::vector<DiagramStyle> &DiagramStyle::all() {
    static const std::vector<DiagramStyle> styles{compact(), gitHub()};
    return styles;
}

const DiagramStyle *DiagramStyle::named(const QString &name) {
    for (const DiagramStyle &style : all()) {
        if (style.name == name)
            return &style;
    }
    return nullptr;
}

} // namespace vv
