# Compiler and linker settings that every target shares, and the link of the
# shipped program.

# Every object is compiled for a position-independent executable (all our
# libraries are static and end up in programs), so the program can be
# linked as a static PIE and keep address randomisation. -fPIE, not the
# -fPIC CMake would pick for libraries: calls between our own functions
# need no interposition.
add_compile_options(-fPIE)

# No path of the build machine enters the objects: the source root is seen
# as VARNEL_SOURCE_PREFIX in debug information, __FILE__ and the call sites
# that log lines and stack traces print, so builds in two folders give the
# same bytes and traces show stable full paths. The build folder, wherever it
# is and whatever the preset, is seen as VARNEL_SOURCE_PREFIX/build (GCC
# applies the last matching map, so it wins for a build folder inside the
# source root).
set(VARNEL_SOURCE_PREFIX "/usr/src/varnel" CACHE STRING
  "Fixed path under which the sources appear in the program and its traces")
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=${VARNEL_SOURCE_PREFIX}"
                    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=${VARNEL_SOURCE_PREFIX}/build")

# Debug information of the release build: line tables and function entries,
# inlined calls included (-g1), without types and variables. That is all a
# stack trace reads (qualified function, file, line, the inline chain), and
# it is what a first failure pays for: libbacktrace reads every unit's
# abbreviations and the whole unit of each frame it resolves, which at -g2
# costs about three times the CPU and twice the memory. The separate debug
# file carries exactly what is emitted here. Debug builds keep full -g.
set(VARNEL_TRACE_DEBUG_FLAGS "-g1" CACHE STRING
  "Debug-information flags of RelWithDebInfo builds (what stack traces are resolved from)")
add_compile_options("$<$<CONFIG:RelWithDebInfo>:${VARNEL_TRACE_DEBUG_FLAGS}>")

# Optimised builds put each function and object in its own section, so the
# linker can drop what nothing uses.
set(_varnel_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options("$<${_varnel_optimised}:-ffunction-sections;-fdata-sections>")

include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VARNEL_HAVE_PACK_RELATIVE_RELOCS)

# varnel_shipped_program(TARGET)
# The link of the program that is installed. Optimised builds without
# VARNEL_SHARED_DEPS and without sanitizers link everything, the C library
# included, into one static PIE: it needs nothing from the host, starts
# without the dynamic loader and keeps address randomisation. Relative
# relocations are packed (fewer pages touched at start) and unused sections
# dropped. -static-libstdc++ must not be added: next to -static-pie it makes
# GCC link the C library dynamically again.
function(varnel_shipped_program target)
  target_link_options(${target} PRIVATE "$<${_varnel_optimised}:-Wl,--gc-sections>" "-Wl,--build-id=sha1")
  if(VARNEL_SHARED_DEPS OR CMAKE_CXX_FLAGS MATCHES "sanitize" OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    return()
  endif()
  target_link_options(${target} PRIVATE -static-pie)
  if(VARNEL_HAVE_PACK_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE "-Wl,-z,pack-relative-relocs")
  endif()
endfunction()
