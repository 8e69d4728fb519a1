#pragma once
// The cases of a test program share one process (tests/support/run-gtest). What one case leaves
// in the files of the user must not reach the next: each case gets a home folder of its own
// (settings, data and TLS folders live under it) and stored settings that keep the network on
// loopback, made before the case and removed after it.

namespace vv::test {

// Call once from main(), after InitGoogleTest and before RUN_ALL_TESTS.
void isolateEachCase();

} // namespace vv::test
