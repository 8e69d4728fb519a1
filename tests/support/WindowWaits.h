#pragma once
// Waits for a window to be shown or to take the focus, with the deadline of every other wait
// (hangDeadline): QTest's own give up after five seconds, which the X server of a loaded machine
// can take. Used as ASSERT_TRUE(test::windowExposed(window)).

#include "support/TestSupport.h"

#include <QTest>

namespace vv::test {

template <class Window>::testing::AssertionResult windowExposed(Window *window) {
    if (QTest::qWaitForWindowExposed(window, hangDeadlineMs()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window was not shown";
}

template <class Window>::testing::AssertionResult windowActive(Window *window) {
    if (QTest::qWaitForWindowActive(window, hangDeadlineMs()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window did not take the focus";
}

} // namespace vv::test
