# SPDX-License-Identifier: LGPL-2.1-or-later
# What `cmake --install BUILD --prefix DIR` puts under DIR (the Debian packages of debian/ are
# made of the same tree under /usr, split by debian/*.install):
#
#   lib/libVarekLib.so.1.0.0, .so.1, .so   the library; it needs nothing but the C library
#   include/VarekLib.h                      the public header, the reference in its comments
#   lib/pkgconfig/VarekLib.pc               pkg-config --cflags --libs VarekLib
#   lib/cmake/VarekLib/                     find_package(VarekLib) -> target VarekLib::VarekLib
#   bin/varek, varek-sim, Ostrel, ostrel-pack
#   sbin/varekd, lib/systemd/system/varekd.service, lib/sysusers.d/varekd.conf   the print service
#   share/java/varek.jar                    and the other jars java/ installs
#   share/doc/varek/html/                   the HTML reference (built by the target reference)
#   share/doc/varek/guide.md                the programmer's guide
#   share/man/man1/                         manual pages of the programs (CMAKE_INSTALL_MANDIR)
#   lib/python3/dist-packages/varek/        the Python package (VAREK_PYTHON_INSTALL_DIR)
#
# Installed programs find the library through a run path relative to their own place
# ($ORIGIN), so the tree works wherever it lies and nothing points back into the build tree.
include(CMakePackageConfigHelpers)

set(VAREK_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VarekLib)
set(VAREK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/varek)

# ---- the library, its header and the two ways to find them
install(TARGETS VarekLib EXPORT VarekLibTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT VarekLibTargets
  NAMESPACE VarekLib::
  FILE vareklib-targets.cmake
  DESTINATION ${VAREK_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vareklib-config.cmake.in
  ${PROJECT_BINARY_DIR}/vareklib-config.cmake
  INSTALL_DESTINATION ${VAREK_CMAKE_PACKAGE_DIR})
# The interface grows only by new exports within one SONAME, so any 1.x satisfies a request
# for an older 1.y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vareklib-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/vareklib-config.cmake
  ${PROJECT_BINARY_DIR}/vareklib-config-version.cmake
  DESTINATION ${VAREK_CMAKE_PACKAGE_DIR})

# A build for /usr (a distribution's package) names its prefix as it is; any other build finds the
# prefix from the file's own place, so that `cmake --install --prefix` can put the tree anywhere.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(VAREK_PC_PREFIX /usr)
else()
  file(RELATIVE_PATH VAREK_PC_TO_PREFIX
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  set(VAREK_PC_PREFIX "\${pcfiledir}/${VAREK_PC_TO_PREFIX}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vareklib.pc.in ${PROJECT_BINARY_DIR}/VarekLib.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/VarekLib.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ---- programs
file(RELATIVE_PATH VAREK_BIN_TO_LIB
  /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
set_target_properties(varek PROPERTIES INSTALL_RPATH "\$ORIGIN/${VAREK_BIN_TO_LIB}")
install(TARGETS varek varek-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/simulator/varek-sim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET Ostrel)
  # Ostrel carries its own run path ($ORIGIN, $ORIGIN/lib: the runtime beside the program).
  install(TARGETS Ostrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # ostrel-pack names the launcher it packs by its full path: the installed one. It is made at
  # install time, when the prefix is known, right where it belongs (so that installs into two
  # prefixes at once do not share a scratch file).
  install(CODE "
    set(_ostrel_pack \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/ostrel-pack\")
    message(STATUS \"Installing: \${_ostrel_pack}\")
    configure_file(\"${OSTREL_PACK_INSTALL_TEMPLATE}\" \"\${_ostrel_pack}\" @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_ostrel_pack}\")")
  install(FILES ${PROJECT_SOURCE_DIR}/launcher/Ostrel.1 ${PROJECT_SOURCE_DIR}/launcher/ostrel-pack.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The package behind the script, as sources: the packer compiles what it packs, not itself.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/launcher/pack/ostrel_pack
    DESTINATION ${CMAKE_INSTALL_DATADIR}/ostrel-pack
    FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
endif()

# ---- the Python package, where Debian's Python looks for packages of the prefix /usr
# (/usr/lib/python3/dist-packages); for another prefix, add PREFIX/lib/python3/dist-packages to
# PYTHONPATH. The installed package finds the installed library in PREFIX/lib by itself.
set(VAREK_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE STRING
  "where the Python package varek is installed, relative to the prefix")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/varek DESTINATION ${VAREK_PYTHON_INSTALL_DIR}
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)

# ---- documentation
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md DESTINATION ${VAREK_DOC_DIR})
if(TARGET reference)
  install(DIRECTORY ${VAREK_REFERENCE_HTML_DIR}/ DESTINATION ${VAREK_DOC_DIR}/html)
endif()
