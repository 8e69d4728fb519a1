#pragma once
// The kinds of change a file monitor reports, as a set of bits, and their names. Plain values:
// any thread.

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace vv {

class SFSMonitorNotification {
public:
    enum Kind : std::uint32_t {
        Delete = 0x001,
        Write = 0x002,
        SizeIncrease = 0x004,
        AttributeChange = 0x008,
        LinkCountChange = 0x010,
        Rename = 0x020,
        AccessRevocation = 0x040,
        DataAvailable = 0x080,
        Unlock = 0x100,
    };

    constexpr SFSMonitorNotification() = default;
    constexpr explicit SFSMonitorNotification(std::uint32_t rawValue) : raw_(rawValue) {}
    constexpr SFSMonitorNotification(std::initializer_list<Kind> kinds) {
        for (Kind k : kinds)
            raw_ |= k;
    }
    // Every kind: the 31 low bits.
    static constexpr SFSMonitorNotification all() { return SFSMonitorNotification(0x7FFFFFFF); }

    constexpr std::uint32_t rawValue() const { return raw_; }
    constexpr bool isEmpty() const { return raw_ == 0; }
    constexpr bool contains(Kind kind) const { return (raw_ & kind) == kind; }
    constexpr bool contains(SFSMonitorNotification other) const {
        return (raw_ & other.raw_) == other.raw_;
    }
    constexpr void insert(Kind kind) { raw_ |= kind; }
    constexpr void remove(Kind kind) { raw_ &= ~std::uint32_t(kind); }

    friend constexpr SFSMonitorNotification operator|(SFSMonitorNotification a,
                                                      SFSMonitorNotification b) {
        return SFSMonitorNotification(a.raw_ | b.raw_);
    }
    friend constexpr SFSMonitorNotification operator&(SFSMonitorNotification a,
                                                      SFSMonitorNotification b) {
        return SFSMonitorNotification(a.raw_ & b.raw_);
    }
    // Difference: the kinds of `a` that are not in `b`.
    friend constexpr SFSMonitorNotification operator-(SFSMonitorNotification a,
                                                      SFSMonitorNotification b) {
        return SFSMonitorNotification(a.raw_ & ~b.raw_);
    }
    friend constexpr bool operator==(SFSMonitorNotification a, SFSMonitorNotification b) = default;

private:
    std::uint32_t raw_ = 0;
};

// The names of the kinds, in the order in which sfsEventNames lists them.
enum class SFSMonitorNotificationString {
    Rename,
    Write,
    Delete,
    AttributeChange,
    SizeIncrease,
    LinkCountChange,
    AccessRevocation,
    Unlock,
    DataAvailable,
};

// "Rename", "Write", ...
QString toString(SFSMonitorNotificationString name);
// Exact match only.
std::optional<SFSMonitorNotificationString> sfsNotificationStringFrom(const QString &text);

// The names of the kinds present in `events`, always in the order of SFSMonitorNotificationString.
std::vector<SFSMonitorNotificationString> sfsEventNames(SFSMonitorNotification events);

} // namespace vv
