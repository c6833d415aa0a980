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

# _varnel_check_link(RESULT OPTION...): whether a program links with the
# options, warnings counted as failure: linkers only warn of a -z option they
# do not know (GNU ld for arm64 of packed relocations, lld before 15).
# (check_linker_flag would replace any linker choice in the options and
# misses those warnings.) Checked again at every configure, so a change of
# linker or options is seen.
include(CheckCXXSourceCompiles)
function(_varnel_check_link result)
  unset(${result} CACHE)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN} "-Wl,--fatal-warnings")
  check_cxx_source_compiles("int main() { return 0; }" ${result})
endfunction()
_varnel_check_link(VARNEL_HAVE_PACK_RELATIVE_RELOCS "-Wl,-z,pack-relative-relocs")

# The shipped program is one static PIE in optimised builds without
# VARNEL_SHARED_DEPS and without sanitizers (varnel_shipped_program below).
if(NOT VARNEL_SHARED_DEPS AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize"
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(_varnel_static_program ON)
else()
  set(_varnel_static_program OFF)
endif()

# The linker of the static program. Each exchange is a fresh process, and
# much of its start is page faults on the program's text: the code that
# Version, an unknown path and an LMI exchange run is spread over the whole
# text (C library, libstdc++, OpenSSL, RE2, Boost, ours), and every 64 KiB
# fault-around window it touches becomes resident. lld places the sections
# of the functions listed in cmake/startup-order-<processor>.txt first and in
# that order, so those paths touch one contiguous region: an LMI exchange's
# resident text falls from about 1.9 MiB to 0.7 MiB. GNU ld cannot order
# sections by a list.
#   auto  lld when a list exists for the target processor and lld (15 or
#         later, for packed relocations) links a static PIE; GNU ld otherwise
#   lld   lld with the list, an error if that is not possible
#   gnu   GNU ld, the compiler's default
set(VARNEL_LINKER "auto" CACHE STRING "Linker of the shipped program: auto, lld or gnu")
set_property(CACHE VARNEL_LINKER PROPERTY STRINGS auto lld gnu)
if(NOT VARNEL_LINKER MATCHES "^(auto|lld|gnu)$")
  message(FATAL_ERROR "VARNEL_LINKER is ${VARNEL_LINKER}; use auto, lld or gnu")
endif()
set(VARNEL_STARTUP_ORDER "${PROJECT_SOURCE_DIR}/cmake/startup-order-${CMAKE_SYSTEM_PROCESSOR}.txt")
set(_varnel_lld_options "")
if(_varnel_static_program AND NOT VARNEL_LINKER STREQUAL "gnu")
  set(_varnel_lld_missing "")
  # lld is one program for every target; Debian names it after its version.
  find_program(VARNEL_LLD NAMES ld.lld-16 ld.lld DOC "lld, the linker of the shipped program")
  if(NOT EXISTS "${VARNEL_STARTUP_ORDER}")
    set(_varnel_lld_missing "no start-up order list for ${CMAKE_SYSTEM_PROCESSOR}")
  elseif(NOT VARNEL_LLD)
    set(_varnel_lld_missing "no ld.lld found (Debian package lld-16)")
  else()
    # For -fuse-ld=lld GCC runs a program named ld.lld from its -B folders;
    # this one links to the lld found, whatever its installed name.
    file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/linker")
    file(CREATE_LINK "${VARNEL_LLD}" "${PROJECT_BINARY_DIR}/linker/ld.lld" SYMBOLIC)
    set(_varnel_use_lld "-fuse-ld=lld" "-B${PROJECT_BINARY_DIR}/linker/")
    _varnel_check_link(VARNEL_LLD_LINKS_STATIC_PIE ${_varnel_use_lld} -static-pie "-Wl,-z,pack-relative-relocs")
    if(VARNEL_LLD_LINKS_STATIC_PIE)
      # Sections in the list first, in its order. Names the program does not
      # hold (another library version, another CPU's string functions) are
      # skipped silently: a stale list costs speed, never correctness.
      # -z separate-code keeps what GNU ld does on this platform: no page of
      # data is mapped executable.
      set(_varnel_lld_options ${_varnel_use_lld}
        "-Wl,--symbol-ordering-file=${VARNEL_STARTUP_ORDER}"
        "-Wl,--no-warn-symbol-ordering" "-Wl,-z,separate-code")
    else()
      set(_varnel_lld_missing "${VARNEL_LLD} does not link a static PIE with packed relocations (lld 15 or later does)")
    endif()
  endif()
  if(_varnel_lld_missing AND VARNEL_LINKER STREQUAL "lld")
    message(FATAL_ERROR "VARNEL_LINKER=lld: ${_varnel_lld_missing}")
  elseif(_varnel_lld_missing)
    message(STATUS "Shipped program linked by GNU ld: ${_varnel_lld_missing}")
  endif()
endif()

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
  if(NOT _varnel_static_program)
    return()
  endif()
  target_link_options(${target} PRIVATE -static-pie ${_varnel_lld_options})
  if(_varnel_lld_options)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${VARNEL_STARTUP_ORDER}")
  endif()
  if(VARNEL_HAVE_PACK_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE "-Wl,-z,pack-relative-relocs")
  endif()
endfunction()
