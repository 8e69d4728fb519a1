#pragma once
// The failure of reading a content file (an action document, an item, a task, extension
// records): malformed JSON, a missing required key or a value of the wrong JSON type. what() is
// the description the user sees after "error:". A failed reading yields no record at all.

#include <stdexcept>
#include <string>

namespace vv {

class ContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vv
