#pragma once
// Waits for a window to be shown or to take the focus, with the deadline of every other wait
// (hangDeadline): QTest's own give up after five seconds, which the X server of a loaded machine
// can take. Used as ASSERT_TRUE(test::windowExposed(window)).

#include "support/TestSupport.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

namespace vv::test {

inline ::testing::AssertionResult windowResult(bool reached, const char *what) {
    if (reached)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what;
}

inline ::testing::AssertionResult windowExposed(QWidget *window) {
    return windowResult(QTest::qWaitForWindowExposed(window, hangDeadlineMs()),
                        "the window was not shown");
}

inline ::testing::AssertionResult windowExposed(QWindow *window) {
    return windowResult(QTest::qWaitForWindowExposed(window, hangDeadlineMs()),
                        "the window was not shown");
}

inline ::testing::AssertionResult windowActive(QWidget *window) {
    return windowResult(QTest::qWaitForWindowActive(window, hangDeadlineMs()),
                        "the window did not take the focus");
}

inline ::testing::AssertionResult windowActive(QWindow *window) {
    return windowResult(QTest::qWaitForWindowActive(window, hangDeadlineMs()),
                        "the window did not take the focus");
}

} // namespace vv::test
