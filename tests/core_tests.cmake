# Core tests: no display. Each folder's tests are one binary whose test names
# carry the folder as a prefix ("platform.", "items.", ...), so that
# `ctest -R '^items\.'` picks a folder.
#
#   bq_core_suite(<folder> <library> <test sources relative to tests/>...)
function(bq_core_suite folder library)
  set(sources)
  foreach(s ${ARGN})
    list(APPEND sources ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${s})
  endforeach()
  add_executable(${folder}_tests ${sources})
  target_link_libraries(${folder}_tests PRIVATE ${library} bq_test_support GTest::gtest_main)
  gtest_discover_tests(${folder}_tests TEST_PREFIX "${folder}." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS core)
endfunction()

bq_core_suite(platform platform_core
  platform/paths_test.cpp platform/fs_test.cpp platform/crashlog_test.cpp
  platform/tls_test.cpp platform/process_test.cpp platform/json_test.cpp platform/text_test.cpp
  platform/folder_watch_test.cpp platform/parallel_test.cpp)
set_target_properties(platform_tests PROPERTIES ENABLE_EXPORTS ON)   # names in crash backtraces

bq_core_suite(ui_core ui_core ui/theme_settings_test.cpp)

bq_core_suite(items items_core
  items/item_record_test.cpp items/item_list_test.cpp items/folder_walk_test.cpp
  items/item_tree_test.cpp items/drop_data_test.cpp items/pipeline_test.cpp items/move_feed_test.cpp)
target_compile_definitions(items_tests PRIVATE
  RENAME_LOG_GOLDEN="${CMAKE_CURRENT_LIST_DIR}/items/rename_log_golden.json")

bq_core_suite(changes changes_core
  changes/transform_test.cpp changes/change_rule_test.cpp changes/rule_list_test.cpp
  changes/metadata_test.cpp changes/diff_test.cpp)
target_link_libraries(changes_tests PRIVATE PkgConfig::EXIV2)   # writes sample photos
# A program that reads one photo value, run in place and copied elsewhere.
add_executable(photo_probe ${CMAKE_CURRENT_LIST_DIR}/changes/photo_probe.cpp)
target_link_libraries(photo_probe PRIVATE changes_core)
add_dependencies(changes_tests photo_probe)
target_compile_definitions(changes_tests PRIVATE
  DIFF_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/changes/diff_fixtures.json"
  PHOTO_PROBE_EXE="$<TARGET_FILE:photo_probe>")

bq_core_suite(history history_core
  history/timestamp_test.cpp history/rename_ops_test.cpp history/undo_manager_test.cpp
  history/ui_state_test.cpp history/history_rows_test.cpp
  history/history_actions_test.cpp)

bq_core_suite(filters filters_core filters/scope_test.cpp filters/logic_test.cpp filters/dates_test.cpp
  filters/conditions_test.cpp filters/filter_tab_test.cpp)

bq_core_suite(diagram diagram_core
  diagram/state_test.cpp diagram/expr_text_test.cpp diagram/compile_test.cpp
  diagram/from_expr_layout_test.cpp diagram/paint_test.cpp diagram/tab_services_test.cpp
  diagram/editor_core_test.cpp diagram/interaction_test.cpp)
# The compiled filters in a rename run through the items' pipeline.
target_link_libraries(diagram_tests PRIVATE items_core)
target_compile_definitions(diagram_tests PRIVATE
  LAYOUT_GOLDENS="${CMAKE_CURRENT_LIST_DIR}/diagram/layout_goldens.json")

bq_core_suite(update update_core
  update/files_test.cpp update/net_test.cpp update/archive_test.cpp update/install_test.cpp)
# The tests write zip archives of their own with libarchive.
target_link_libraries(update_tests PRIVATE bq_https_server LibArchive::LibArchive)
target_compile_definitions(update_tests PRIVATE MARKER_PROGRAM="$<TARGET_FILE:update_marker_program>")
add_dependencies(update_tests update_marker_program)

bq_core_suite(workspace workspace_core
  workspace/workspace_document_test.cpp workspace/session_test.cpp workspace/recent_exports_test.cpp
  workspace/commands_test.cpp)
