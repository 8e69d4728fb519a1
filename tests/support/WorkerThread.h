#pragma once
// Runs a call on a thread of its own and waits for it: for the calls that block on the network and
// so refuse the main thread (web fetches), the way the application makes them on its pool. The
// main thread waits without running events, so the call must need none of them.

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>

namespace vv::test {

template <class Call> auto onWorkerThread(Call call) -> std::invoke_result_t<Call> {
    using Result = std::invoke_result_t<Call>;
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        if constexpr (std::is_void_v<Result>) {
            call();
            result = true;
        } else {
            result = call();
        }
    }));
    thread->start();
    if (!thread->wait(QDeadlineTimer(hangDeadline))) {
        std::fprintf(stderr, "the call on the worker thread hung: it did not end within %lld s\n",
                     static_cast<long long>(hangDeadline.count()));
        std::abort();
    }
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

} // namespace vv::test
