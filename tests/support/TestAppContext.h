#pragma once
// The application context of a window test: everything once per process, made for this test
// alone, with a desktop that records what the windows hand to other programs and a disk the test
// can make fail (FailingDisk made on `disk`).

#include "app/AppContext.h"
#include "support/FailingDisk.h"
#include "support/FakeDesktop.h"

#include <memory>

namespace vv::test {

// Made before the context that saves through it.
struct TestDiskOwner {
    TestDisk disk;
};

class TestAppContext : public TestDiskOwner, public AppContext {
public:
    TestAppContext() : AppContext(std::make_unique<FakeDesktop>(), disk) {}
    FakeDesktop &fakeDesktop() const { return static_cast<FakeDesktop &>(desktop()); }
};

} // namespace vv::test
