# SPDX-License-Identifier: LGPL-2.1-or-later
# The zip for Windows users: `cpack --config build/windows/CPackConfig.cmake -B build/windows`
# (scripts/test.sh does it) makes build/windows/VarekLib-VERSION-win64.zip, holding one folder:
#
#   bin/VarekLib.dll, bin/varek.exe   the library and the tool, side by side, where Windows looks
#                                     for the DLL first; nothing else is needed but Windows' DLLs
#   lib/VarekLib.lib                  the import library
#   include/VarekLib.h                the header (C99 and C++)
#   doc/guide.md, doc/html/           the programmer's guide and the HTML reference
#   README.txt, LICENSE.txt           how to use all this on Windows; the licence
#
# `cmake --install build/windows --prefix DIR` installs the same tree.
set(VAREK_WINDOWS_README ${PROJECT_SOURCE_DIR}/docs/windows/README.txt)

install(TARGETS VarekLib
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib
  PUBLIC_HEADER DESTINATION include)
install(TARGETS varek RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md DESTINATION doc)
if(TARGET reference)
  install(DIRECTORY ${VAREK_REFERENCE_HTML_DIR}/ DESTINATION doc/html)
endif()
install(FILES ${VAREK_WINDOWS_README} DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME VarekLib)
set(CPACK_PACKAGE_VENDOR "Varek driver maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME VarekLib-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${VAREK_WINDOWS_README})
# The release build carries debugging information; the zip gets the programs without it.
set(CPACK_STRIP_FILES ON)
include(CPack)
