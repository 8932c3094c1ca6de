# Shared build settings and helpers for every library, program and test.

set(FT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wformat=2 -Wno-unused-parameter)

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Clang's name for warning about a local that hides another local.
  list(TRANSFORM FT_WARNINGS REPLACE "^-Wshadow=local$" "-Wshadow-uncaptured-local")
endif()

if(FT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer alone (it does not combine with AddressSanitizer). Qt is not
# built with it; scripts/tsan-suppressions.txt silences what only Qt's own
# code reports.
if(FT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
endif()

# libFuzzer targets (clang): every library is built with the fuzzer's coverage
# and with AddressSanitizer and UndefinedBehaviorSanitizer.
if(FT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FT_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(FT_FUZZ_SECONDS 30 CACHE STRING "How long each fuzz target runs in its timed test")
  add_custom_target(fuzz_targets)
endif()

# ft_library(NAME SOURCES... [LIBS ...] [QT])
# A static library of one folder; the folder's parent is on the include path,
# so code includes "platform/base/format.h" style paths from the repository root.
function(ft_library name)
  cmake_parse_arguments(A "QT" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${FT_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads)
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
endfunction()

# The GoogleTest executable of ft_test and ft_vm_test, with FT_SOURCE_DIR and
# FT_TESTDATA pointing at the sources.
function(ft_gtest_executable name)
  cmake_parse_arguments(A "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${FT_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    FT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FT_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
endfunction()

# ft_test(NAME SOURCES... [LIBS ...] [QT])
# One GoogleTest executable registered with CTest; tests run from the build folder.
function(ft_test name)
  if(NOT FT_BUILD_TESTS)
    return()
  endif()
  ft_gtest_executable(${name} ${ARGN})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan-suppressions.txt:second_deadlock_stack=1:history_size=4:die_after_fork=0"
    TIMEOUT 600)
endfunction()

# ft_fuzz(NAME SOURCES... [LIBS ...])
# A libFuzzer target with its seed corpus in testdata/fuzz/NAME beside it and
# two tests: every seed once, and fuzzing for FT_FUZZ_SECONDS from the seeds
# (new inputs go to the build folder, crashes to fuzz-artifacts/ there).
function(ft_fuzz name)
  if(NOT FT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${FT_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fuzz/${name})
  set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  set(artifacts ${PROJECT_BINARY_DIR}/fuzz-artifacts)
  file(MAKE_DIRECTORY ${found} ${artifacts})
  add_test(NAME ${name}_seeds COMMAND ${name} -runs=0 -artifact_prefix=${artifacts}/${name}- ${seeds})
  add_test(NAME ${name}_timed COMMAND ${name} -max_total_time=${FT_FUZZ_SECONDS} -timeout=20
           -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix=${artifacts}/${name}-
           ${found} ${seeds})
  set_tests_properties(${name}_seeds ${name}_timed PROPERTIES LABELS fuzz
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1"
    TIMEOUT 600)
endfunction()

# ft_program(NAME SOURCES... [LIBS ...])
function(ft_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${FT_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# ft_vm_test(NAME SOURCES... [LIBS ...] [QT])
# A GoogleTest executable that needs real USB devices: it is not run on the
# host but inside the VM check (scripts/vm-check.sh), whose jobs run every
# executable in the build's vm-tests/ folder.
function(ft_vm_test name)
  if(NOT FT_BUILD_TESTS)
    return()
  endif()
  ft_gtest_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/vm-tests)
endfunction()

# The VM check boots a kernel with emulated USB devices and runs the
# vm-tests/ executables inside; label "vm".
function(ft_vm_check)
  if(NOT FT_BUILD_TESTS)
    return()
  endif()
  add_test(NAME vm_check COMMAND ${PROJECT_SOURCE_DIR}/scripts/vm-check.sh)
  set_tests_properties(vm_check PROPERTIES LABELS vm TIMEOUT 1800
    ENVIRONMENT "VM_BUILD=${PROJECT_BINARY_DIR}")
endfunction()
