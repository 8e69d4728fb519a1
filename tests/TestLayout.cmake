# How the test programs are split into CTest tests (see tests/CMakeLists.txt): shards for the
# long ones, so that no one process holds the end of the run up, and the cases that need a
# process of their own, each with the reason (none today: every case leaves the process as it
# found it, and support/CaseIsolation.cpp gives each its own home and settings). Costs: about
# the seconds one shard takes alone on a quiet machine; CTest starts the costliest first.

set(VV_TEST_SHARDS_test_app_gui 4)
set(VV_TEST_COST_test_app_gui 60)
set(VV_TEST_SHARDS_test_platform_render_gui 2)
set(VV_TEST_COST_test_platform_render_gui 40)
set(VV_TEST_SHARDS_test_peerlink 2)
set(VV_TEST_COST_test_peerlink 30)
set(VV_TEST_SHARDS_test_platform_peer 2)
set(VV_TEST_COST_test_platform_peer 20)
set(VV_TEST_SHARDS_test_workspace 2)
set(VV_TEST_COST_test_workspace 20)
set(VV_TEST_COST_test_predicate 20)
set(VV_TEST_COST_test_server 20)
set(VV_TEST_COST_test_scene 15)
set(VV_TEST_COST_test_platform_http 10)
