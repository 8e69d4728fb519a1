#pragma once
// Names the calling thread as debuggers, top and crash reports show it. Every thread the
// application starts calls it first with a short name of its own (the thread map lists them).
// Linux keeps 15 bytes of a name; a longer one is cut there rather than refused.
//
// Threads: the thread being named, about itself.

#include <pthread.h>
#include <string>
#include <string_view>

namespace vv {

inline void nameThisThread(std::string_view name) {
    std::string kept(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), kept.c_str());
}

} // namespace vv
