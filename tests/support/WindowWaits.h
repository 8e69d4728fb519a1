#pragma once
// Waits for a window to be shown or to take the focus, with the deadline of every other wait
// (hangDeadline): QTest's own give up after five seconds, which the X server of a loaded machine
// can take. Used as ASSERT_TRUE(test::windowExposed(window)).

#include "support/HangWatch.h"
#include "support/TestSupport.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <source_location>

namespace vv::test {

// Runs QTest's wait `reached` under a hang watch named after the line of the test that waits.
template <class Wait>
::testing::AssertionResult windowWait(Wait reached, const char *what,
                                      const std::source_location &where) {
    const HangWatch watch(waitedAt(what, where));
    if (reached())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " did not happen";
}

using Here = std::source_location;

inline ::testing::AssertionResult windowExposed(QWidget *window, Here where = Here::current()) {
    return windowWait([window] { return QTest::qWaitForWindowExposed(window, hangDeadlineMs()); },
                      "the window to be shown", where);
}

inline ::testing::AssertionResult windowExposed(QWindow *window, Here where = Here::current()) {
    return windowWait([window] { return QTest::qWaitForWindowExposed(window, hangDeadlineMs()); },
                      "the window to be shown", where);
}

inline ::testing::AssertionResult windowActive(QWidget *window, Here where = Here::current()) {
    return windowWait([window] { return QTest::qWaitForWindowActive(window, hangDeadlineMs()); },
                      "the window to take the focus", where);
}

inline ::testing::AssertionResult windowActive(QWindow *window, Here where = Here::current()) {
    return windowWait([window] { return QTest::qWaitForWindowActive(window, hangDeadlineMs()); },
                      "the window to take the focus", where);
}

} // namespace vv::test
