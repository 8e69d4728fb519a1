#pragma once
// Item attributes: "key: value; key: value". No quoting, no escaping; text that does not follow
// the form contributes nothing. Pure: callable from any thread.

#include <map>
#include <string>
#include <string_view>

namespace vv {

// Cuts an attributes text into keys and values. A segment holds one pair when it has exactly one
// colon, or two (the value then keeps one colon: "value: 12 : 30" gives "12:30"). Only spaces are
// trimmed; the last occurrence of a key wins.
std::map<std::string, std::string> parseAttributes(std::string_view text);

} // namespace vv
