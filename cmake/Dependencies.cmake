# Third-party libraries. Unless VARNEL_SHARED_DEPS is set their static archives
# are used, so that the shipped program can be one static PIE (see
# varnel_shipped_program in cmake/BuildFlags.cmake).
if(NOT VARNEL_SHARED_DEPS)
  set(Boost_USE_STATIC_LIBS ON)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()

find_package(Boost 1.81 REQUIRED COMPONENTS json stacktrace_backtrace)
# Boost.URL is compiled from its sources in common/startup, whose Boost::url
# names that library, so its users link it as they would the system's.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)
find_package(CLI11 REQUIRED)
find_package(Threads REQUIRED)

if(VARNEL_SHARED_DEPS)
  find_library(RE2_LIBRARY NAMES re2 REQUIRED)
else()
  find_library(RE2_LIBRARY NAMES libre2.a re2 REQUIRED)
endif()
find_path(RE2_INCLUDE_DIR re2/re2.h REQUIRED)
add_library(varnel_re2 INTERFACE)
target_link_libraries(varnel_re2 INTERFACE ${RE2_LIBRARY} Threads::Threads)
target_include_directories(varnel_re2 SYSTEM INTERFACE ${RE2_INCLUDE_DIR})

# Boost.Stacktrace with the libbacktrace backend: addresses are captured cheaply
# and resolved to function, file and line only when rendered.
# libbacktrace comes with GCC, in the compiler's private folder, next to the
# include folder holding backtrace.h. The compiler itself says where (clang
# answers with the GCC installation it uses), so a cross compiler finds its
# own copy.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
  OUTPUT_VARIABLE _varnel_backtrace_archive OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${_varnel_backtrace_archive}" OR NOT EXISTS "${_varnel_backtrace_archive}")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} knows no libbacktrace.a (GCC's libgcc-dev package ships it)")
endif()
get_filename_component(_varnel_backtrace_dir "${_varnel_backtrace_archive}" DIRECTORY)
set(BACKTRACE_LIBRARY "${_varnel_backtrace_archive}" CACHE FILEPATH "libbacktrace archive")
add_library(varnel_stacktrace INTERFACE)
target_compile_definitions(varnel_stacktrace INTERFACE BOOST_STACKTRACE_USE_BACKTRACE)
target_link_libraries(varnel_stacktrace INTERFACE Boost::stacktrace_backtrace ${BACKTRACE_LIBRARY} ${CMAKE_DL_LIBS})
# backtrace.h ships in GCC's private include folder, which clang (fuzz builds) does
# not search; adding that whole folder would shadow clang's own intrinsics headers,
# so the one header is copied into the build tree instead.
find_file(BACKTRACE_HEADER backtrace.h HINTS ${_varnel_backtrace_dir}/include NO_DEFAULT_PATH REQUIRED)
get_filename_component(BACKTRACE_HEADER_DIR ${BACKTRACE_HEADER} DIRECTORY)
file(COPY ${BACKTRACE_HEADER} ${BACKTRACE_HEADER_DIR}/backtrace-supported.h
     DESTINATION ${PROJECT_BINARY_DIR}/backtrace-include)
target_include_directories(varnel_stacktrace SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/backtrace-include)

if(VARNEL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VARNEL_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
