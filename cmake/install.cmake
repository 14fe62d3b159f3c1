# What `cmake --install BUILD --prefix DIR` puts under DIR, and the Debian package made of the
# same tree under /usr (`cpack -G DEB` in the build directory):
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

file(RELATIVE_PATH VAREK_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vareklib.pc.in ${PROJECT_BINARY_DIR}/VarekLib.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/VarekLib.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ---- programs
file(RELATIVE_PATH VAREK_BIN_TO_LIB
  /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
set_target_properties(varek PROPERTIES INSTALL_RPATH "\$ORIGIN/${VAREK_BIN_TO_LIB}")
install(TARGETS varek varek-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
endif()

# ---- documentation
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md DESTINATION ${VAREK_DOC_DIR})
if(TARGET reference)
  install(DIRECTORY ${VAREK_REFERENCE_HTML_DIR}/ DESTINATION ${VAREK_DOC_DIR}/html)
endif()

# ---- the Debian package: cpack -G DEB in the build directory makes varek_VERSION_ARCH.deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Driver of the Varek fiscal printer: C library, tools, virtual printer, Ostrel launcher")
set(CPACK_PACKAGE_DESCRIPTION
  "libVarekLib.so.1 drives a Varek fiscal printer over a serial line through a plain C API
(header VarekLib.h, pkg-config and CMake package included) and a Java bridge (varek.jar).
The package also holds the command-line tool varek, the virtual printer varek-sim, the
Ostrel launcher of frozen Python applications with its packer ostrel-pack, the HTML
reference and the programmer's guide.")
set(CPACK_PACKAGE_CONTACT "Varek driver maintainers <varek-maintainers@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The library needs only the C library; the programs are C++ (varek, varek-sim) or embed
# CPython 3.11 (Ostrel), and ostrel-pack runs under the matching interpreter.
# varekd adds SQLite and cpp-httplib.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libpython3.11 (>= 3.11), python3.11, libsqlite3-0 (>= 3.35), libcpp-httplib0.11")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-jre-headless | java11-runtime-headless, libjna-java")
# Without debugging information (the build is RelWithDebInfo).
set(CPACK_STRIP_FILES ON)
# A shlibs file for packages built against the library, and ldconfig after installation.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
include(CPack)
