# Helpers every folder uses to declare its targets.

set(VARNEL_WARNINGS -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports impossible overlaps inside libstdc++'s string code at -O2
  # (GCC bug 105329); the warning says nothing about our code.
  list(APPEND VARNEL_WARNINGS -Wno-restrict)
endif()
if(VARNEL_WERROR)
  list(APPEND VARNEL_WARNINGS -Werror)
endif()

# varnel_library(NAME SOURCES a.cpp ... DEPS lib ...)
# A static library of one folder; headers are included as "common/format/format.h".
function(varnel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${VARNEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# varnel_test(NAME SOURCES a_test.cpp ... DEPS lib ...)
# A GoogleTest executable registered with CTest, one CTest entry per test.
function(varnel_test name)
  if(NOT VARNEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VARNEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # The test program runs under a user-mode emulator: the host cannot
    # execute it again by itself (as a re-executing death test would).
    target_compile_definitions(${name} PRIVATE VARNEL_TEST_EMULATED=1)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# varnel_benchmark(NAME SOURCES a_bench.cpp ... DEPS lib ...)
# A Google Benchmark executable; not run by CTest.
function(varnel_benchmark name)
  if(NOT VARNEL_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark_main)
endfunction()

# varnel_fuzzer(NAME SOURCES a_fuzz.cpp ... DEPS lib ... [SEEDS folder])
# A libFuzzer target (only with VARNEL_FUZZ and clang). CTest runs it briefly,
# from the seed inputs in SEEDS (a folder beside the CMakeLists.txt) when
# given, else from an empty corpus; a finding fails the test. The inputs it
# finds go to a corpus folder in the build tree, never into the seeds.
function(varnel_fuzzer name)
  if(NOT VARNEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "SEEDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set(corpus "")
  if(A_SEEDS)
    set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${found})
    set(corpus ${found} ${CMAKE_CURRENT_SOURCE_DIR}/${A_SEEDS})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${name} ${corpus} -max_total_time=${VARNEL_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048)
endfunction()
set(VARNEL_FUZZ_SECONDS 20 CACHE STRING "How long CTest runs each fuzz target")
