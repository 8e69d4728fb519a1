# How the test programs are split into CTest tests (see tests/CMakeLists.txt): shards for the
# long ones, and the cases that need a process of their own, each with the reason.
