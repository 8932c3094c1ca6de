# The tool pages' Qt-free part: the task records, the workers and the
# figures the pages show, testable without widgets.
ft_library(pelloria_tasks SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/block_map_cells.cpp ${CMAKE_CURRENT_LIST_DIR}/card_info_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/card_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/carve_worker.cpp ${CMAKE_CURRENT_LIST_DIR}/carved_length.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/erase_figures.cpp ${CMAKE_CURRENT_LIST_DIR}/file_benchmark_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/erase_worker.cpp ${CMAKE_CURRENT_LIST_DIR}/error_scan_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fat_geometry.cpp ${CMAKE_CURRENT_LIST_DIR}/file_signatures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_progress.cpp ${CMAKE_CURRENT_LIST_DIR}/image_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_benchmark_worker.cpp ${CMAKE_CURRENT_LIST_DIR}/recovered_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_figures.cpp ${CMAKE_CURRENT_LIST_DIR}/scan_progress_mailbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sector_dump.cpp ${CMAKE_CURRENT_LIST_DIR}/test_pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_helpers.cpp ${CMAKE_CURRENT_LIST_DIR}/tool_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undelete_worker.cpp
  LIBS pelloria_device plat_fs plat_winview plat_base)
ft_test(pelloria_tasks_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/chart_geometry_test.cpp ${CMAKE_CURRENT_LIST_DIR}/erase_worker_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_scan_worker_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/figures_test.cpp ${CMAKE_CURRENT_LIST_DIR}/image_worker_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_benchmark_worker_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sector_dump_test.cpp ${CMAKE_CURRENT_LIST_DIR}/usb_tree_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/carve_worker_test.cpp ${CMAKE_CURRENT_LIST_DIR}/undelete_worker_test.cpp
  LIBS pelloria_tasks)
ft_test(pelloria_rig_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rig_end_to_end_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/info_and_file_bench_rig_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fault_keys_rig_test.cpp
  ${PROJECT_SOURCE_DIR}/platform/fs/fs_test_support.cpp
  LIBS pelloria_tasks sim_rig)
ft_fuzz(carved_length_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/carved_length_fuzz.cpp
  LIBS pelloria_tasks)
