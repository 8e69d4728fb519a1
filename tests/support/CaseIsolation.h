#pragma once
// The cases of a test program share one process (tests/support/run-gtest). What one case leaves
// in the files of the user must not reach the next: each case gets a home folder of its own
// (settings, data and TLS folders live under it), made before the case and removed when the
// process ends; with `loopback`, its stored settings keep the device link and the file server on
// loopback (window tests, whose project windows start both).

namespace vv::test {

// Call once from main(), after InitGoogleTest and before RUN_ALL_TESTS.
void isolateEachCase(bool loopback);

} // namespace vv::test
