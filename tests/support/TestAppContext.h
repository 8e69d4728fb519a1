#pragma once
// The application context of a window test: everything once per process, made for this test
// alone, with a desktop that records what the windows hand to other programs.

#include "app/AppContext.h"
#include "support/FakeDesktop.h"

#include <memory>

namespace vv::test {

class TestAppContext : public AppContext {
public:
    TestAppContext() : AppContext(std::make_unique<FakeDesktop>()) {}
    FakeDesktop &fakeDesktop() const { return static_cast<FakeDesktop &>(desktop()); }
};

} // namespace vv::test
