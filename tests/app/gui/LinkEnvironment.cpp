// A window's start-up task may start the device link: it ends before the application does.
#include "peerlink/VeltoVR.h"

#include <gtest/gtest.h>

namespace {

class LinkEnvironment : public ::testing::Environment {
public:
    void TearDown() override { vv::VeltoVR::resetForTesting(); }
};

::testing::Environment *const linkEnvironment =
    ::testing::AddGlobalTestEnvironment(new LinkEnvironment);

} // namespace
