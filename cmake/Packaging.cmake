# Installation layout and the Debian packages, made by CPack's DEB generator
# from the same build tree the tests ran on:
#
#   cmake --build --preset release --target package
#
# gives varnel_<version>_<arch>.deb (the program, its man page and
# /usr/share/doc/varnel) and varnel-dbgsym_<version>_<arch>.deb (the full
# debug information of the program, found by its build ID).
#
# The installed program keeps what its stack traces need (the symbol table,
# DWARF function entries and line tables); everything else the compiler
# emitted goes to the separate debug file.
include(GNUInstallDirs)

# The binary tools of the target's tool chain (aarch64-linux-gnu-objcopy for
# a cross build).
find_program(VARNEL_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
find_program(VARNEL_READELF NAMES ${CMAKE_READELF} readelf)
find_program(VARNEL_GZIP gzip)

set(_pkg_dir ${PROJECT_BINARY_DIR}/packaging)

# The man page and the Debian changelog are installed compressed, without a
# time stamp in the gzip header, so that two builds give the same bytes.
add_custom_command(
  OUTPUT ${_pkg_dir}/varnel.1.gz ${_pkg_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_dir}
  COMMAND ${VARNEL_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/varnel.1 > ${_pkg_dir}/varnel.1.gz
  COMMAND ${VARNEL_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${_pkg_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/varnel.1 ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(varnel_docs ALL DEPENDS ${_pkg_dir}/varnel.1.gz ${_pkg_dir}/changelog.gz)

# The debug split: the installed program and its debug file, made beside the
# built program. The debug file is installed under the program's build ID,
# where gdb and libbacktrace look for it. It is left uncompressed: where it
# is installed, libbacktrace resolves the program's own stack traces from it
# instead of from the program, and inflating compressed sections would make
# every failure report several times dearer (the package itself is
# compressed all the same).
set(VARNEL_DEBUG_SECTIONS_DROPPED
  .debug_loclists .debug_loc .debug_macro .debug_aranges .debug_types
  CACHE STRING "DWARF sections the installed program leaves to its separate debug file")
set(_drop "")
foreach(_section IN LISTS VARNEL_DEBUG_SECTIONS_DROPPED)
  list(APPEND _drop "--remove-section=${_section}")
endforeach()
add_custom_command(
  OUTPUT ${_pkg_dir}/bin/varnel ${_pkg_dir}/varnel.debug
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_dir}/bin
  COMMAND ${VARNEL_OBJCOPY} --only-keep-debug $<TARGET_FILE:varnel> ${_pkg_dir}/varnel.debug
  COMMAND ${VARNEL_OBJCOPY} ${_drop} --remove-section=.comment $<TARGET_FILE:varnel> ${_pkg_dir}/bin/varnel
  DEPENDS varnel
  COMMENT "Splitting the debug information of varnel"
  VERBATIM)
add_custom_target(varnel_dist ALL DEPENDS ${_pkg_dir}/bin/varnel ${_pkg_dir}/varnel.debug)

install(PROGRAMS ${_pkg_dir}/bin/varnel DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(CODE "
  execute_process(COMMAND ${VARNEL_READELF} -n ${_pkg_dir}/varnel.debug OUTPUT_VARIABLE _notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT _notes MATCHES \"Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)\")
    message(FATAL_ERROR \"varnel has no build ID\")
  endif()
  file(INSTALL ${_pkg_dir}/varnel.debug
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/\${CMAKE_MATCH_1}\"
    RENAME \"\${CMAKE_MATCH_2}.debug\"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
" COMPONENT dbgsym)

install(FILES ${_pkg_dir}/varnel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME varnel COMPONENT program)
install(FILES README.md packaging/copyright ${_pkg_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
install(FILES packaging/copyright ${_pkg_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/varnel-dbgsym COMPONENT dbgsym)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT program
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvane")
set(CPACK_PACKAGE_CONTACT "Halvane Packaging <packaging@halvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remote-access reporting plugin of the endpoint-management agent")
set(CPACK_PACKAGE_DESCRIPTION
  "The agent starts varnel once per exchange with one HTTP request on its\nstandard input; varnel reports the Relvo remote-support client's session\nand answers with one HTTP response on its standard output. The program\nis statically linked and needs nothing from the host.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY varnel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)  # the debug split above decides what the program keeps
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program dbgsym)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack takes the build machine's architecture; a cross build's packages
# carry the Debian name of the target (arm64 for aarch64-linux-gnu).
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://halvane.example/varnel")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME varnel)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_NAME varnel-dbgsym)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_DEPENDS "varnel (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_DBGSYM_DESCRIPTION
  "The full debug information of /usr/bin/varnel, found by its build ID\nunder /usr/lib/debug/.build-id.")
include(CPack)
