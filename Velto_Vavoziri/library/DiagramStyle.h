#pragma once
// A named look of the documentation window: "Compact" (the dense look of pattern documents) and
// "GitHub" (GitHub's look). Two styles are the same when their names are.
//
// Plain values; the styles are built once. Any thread.

#include "platform/markdown/MarkdownTheme.h"

#include <QString>
#include <vector>

namespace vv {

struct DiagramStyle {
    QString name;
    const markdown::MarkdownTheme *theme;

    static const DiagramStyle &compact();
    static const DiagramStyle &gitHub();
    // The styles the window offers, in the order it lists them.
    static const std::vector<DiagramStyle> &all();
    // The style of that name; null for none.
    static const DiagramStyle *named(const QString &name);

    friend bool operator==(const DiagramStyle &a, const DiagramStyle &b) {
        return a.name == b.name;
    }
};

} // namespace vv
