/*
 * Translates between a notification's bits, the SFSMonitorNotificationString names and their text
 * through one table, kNames, whose row order is the order sfsEventNames returns. Each function
 * scans the table linearly; a value that has no row gives an empty QString or nullopt.
 */
#include "workspace/SFSMonitorNotification.h"

#include <array>
#include <utility>

namespace vv {

namespace {

struct NameEntry {
    SFSMonitorNotificationString name;
    SFSMonitorNotification::Kind kind;
    const char *text;
};

// The rows follow the enum's order, which the header promises for sfsEventNames: Write|Delete
// gives [Write, Delete] because Write's row comes first. A kind without a row is never named.
constexpr std::array<NameEntry, 9> kNames{{
    {SFSMonitorNotificationString::Rename, SFSMonitorNotification::Rename, "Rename"},
    {SFSMonitorNotificationString::Write, SFSMonitorNotification::Write, "Write"},
    {SFSMonitorNotificationString::Delete, SFSMonitorNotification::Delete, "Delete"},
    {SFSMonitorNotificationString::AttributeChange, SFSMonitorNotification::AttributeChange,
     "AttributeChange"},
    {SFSMonitorNotificationString::SizeIncrease, SFSMonitorNotification::SizeIncrease,
     "SizeIncrease"},
    {SFSMonitorNotificationString::LinkCountChange, SFSMonitorNotification::LinkCountChange,
     "LinkCountChange"},
    {SFSMonitorNotificationString::AccessRevocation, SFSMonitorNotification::AccessRevocation,
     "AccessRevocation"},
    {SFSMonitorNotificationString::Unlock, SFSMonitorNotification::Unlock, "Unlock"},
    {SFSMonitorNotificationString::DataAvailable, SFSMonitorNotification::DataAvailable,
     "DataAvailable"},
}};

} // namespace

QString toString(SFSMonitorNotificationString name) {
    for (const auto &entry : kNames)
        if (entry.name == name)
            return QString::fromLatin1(entry.text);
    return {};
}

// The comparison is case-sensitive: "write" gives nullopt.
std::optional<SFSMonitorNotificationString> sfsNotificationStringFrom(const QString &text) {
    for (const auto &entry : kNames)
        if (text == QLatin1String(entry.text))
            return entry.name;
    return std::nullopt;
}

// Bits outside the nine kinds are ignored, so all() yields exactly nine names.
std::vector<SFSMonitorNotificationString> sfsEventNames(SFSMonitorNotification events) {
    std::vector<SFSMonitorNotificationString> names;
    for (const auto &entry : kNames)
        if (events.contains(entry.kind))
            names.push_back(entry.name);
    return names;
}

} // namespace vv
