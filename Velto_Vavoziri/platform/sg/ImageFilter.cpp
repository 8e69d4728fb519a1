#include "platform/sg/ImageFilter.h"

#include "platform/sg/Node.h"

namespace vv::sg {

namespace {

// A literal, not a QString: other files' constants are made from it before any QString of this
// file would be.
constexpr QLatin1StringView kFiltersPrefix("filters.");

} // namespace

QString filterKeyPath(const QString &filter, const QString &key) {
    return kFiltersPrefix + filter + QLatin1Char('.') + key;
}

std::vector<ImageFilterPtr> presentedFilters(const Node &node, double now) {
    std::vector<ImageFilterPtr> filters = node.filters();
    std::vector<bool> copied(filters.size(), false);
    for (const RunningAnimation &running : node.animations()) {
        const QString &path = running.animation.keyPath;
        if (!path.startsWith(kFiltersPrefix))
            continue;
        const std::optional<double> value = running.animation.valueAt(now - running.start);
        if (!value)
            continue;
        // The filter's name is what lies between the prefix and the last dot; a name may hold
        // dots of its own.
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        if (dot <= kFiltersPrefix.size())
            continue;
        const QString name = path.mid(kFiltersPrefix.size(), dot - kFiltersPrefix.size());
        const QString key = path.mid(dot + 1);
        for (size_t i = 0; i < filters.size(); ++i) {
            if (!filters[i] || filters[i]->name() != name)
                continue;
            if (!filters[i]->value(key))
                break; // the filter has no such input
            if (!copied[i]) {
                filters[i] = filters[i]->clone();
                copied[i] = true;
            }
            filters[i]->setValue(key, *value);
            break;
        }
    }
    return filters;
}

} // namespace vv::sg
