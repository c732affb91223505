# Core tests of the platform layer and of the theme and settings code. They need
# no display. Test names carry the folder as a prefix ("platform.", "ui_core.")
# so that `ctest -R platform` picks a folder.

add_executable(platform_tests
  ${CMAKE_CURRENT_LIST_DIR}/platform/paths_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/fs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/crashlog_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/tls_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/process_test.cpp)
target_link_libraries(platform_tests PRIVATE platform_core bq_test_support GTest::gtest_main)
set_target_properties(platform_tests PROPERTIES ENABLE_EXPORTS ON)   # names in crash backtraces
gtest_discover_tests(platform_tests TEST_PREFIX "platform." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS core)

add_executable(ui_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/ui/theme_settings_test.cpp)
target_link_libraries(ui_core_tests PRIVATE ui_core bq_test_support GTest::gtest_main)
gtest_discover_tests(ui_core_tests TEST_PREFIX "ui_core." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS core)

add_executable(items_tests
  ${CMAKE_CURRENT_LIST_DIR}/items/item_record_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/items/item_list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/items/folder_walk_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/items/item_tree_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/items/drop_data_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/items/pipeline_test.cpp)
target_link_libraries(items_tests PRIVATE items_core bq_test_support GTest::gtest_main)
gtest_discover_tests(items_tests TEST_PREFIX "items." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS core)

add_executable(changes_tests
  ${CMAKE_CURRENT_LIST_DIR}/changes/transform_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/changes/change_rule_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/changes/rule_list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/changes/metadata_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/changes/diff_test.cpp)
target_link_libraries(changes_tests PRIVATE changes_core bq_test_support GTest::gtest_main)
target_compile_definitions(changes_tests PRIVATE
  DIFF_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/changes/diff_fixtures.json")
gtest_discover_tests(changes_tests TEST_PREFIX "changes." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS core)

add_executable(history_tests
  ${CMAKE_CURRENT_LIST_DIR}/history/timestamp_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history/rename_ops_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history/undo_manager_test.cpp)
target_link_libraries(history_tests PRIVATE history_core bq_test_support GTest::gtest_main)
gtest_discover_tests(history_tests TEST_PREFIX "history." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS core)
