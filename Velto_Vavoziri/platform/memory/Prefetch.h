#pragma once
// Asks the processor to bring an object's memory into its caches ahead of use. Walks over large
// scenes chase pointers to objects scattered over the heap and spend most of their time waiting
// for each; fetching the next one while the current one is worked on hides most of that wait.
// Only a hint: it reads nothing and cannot fault.
// Pure functions: callable from any thread.

#include <cstddef>

namespace vv {

template <class T> inline void prefetch(const T &object) {
    const char *bytes = reinterpret_cast<const char *>(&object);
    for (std::size_t at = 0; at < sizeof(T); at += 64)
        __builtin_prefetch(bytes + at);
}

} // namespace vv
