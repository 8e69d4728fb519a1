#pragma once
// Model objects are QObjects that live on the main thread, but strong references to them are also
// taken and dropped on server threads (the current selection). The last owner may therefore be any
// thread; the deleter hands the deletion to the main thread, so a model object is never destroyed
// beneath the main thread's feet or on a thread it does not belong to.

#include "platform/dispatch/Dispatch.h"

#include <memory>

namespace vv {

template <class T> std::shared_ptr<T> makeMainThreadShared(T *object) {
    return std::shared_ptr<T>(object, [](T *p) {
        if (isMainThread())
            delete p;
        else
            onMain([p] { delete p; });
    });
}

} // namespace vv
