# SPDX-License-Identifier: LGPL-2.1-or-later
# The header-only libraries of the tool in the Windows build. Debian installs
# CLI11, nlohmann-json and stb under /usr/include, which a MinGW build must not
# search as a whole: the glibc headers there would shadow MinGW's own. So the
# build gets a directory holding links to just those three, as a system include
# directory (their own warnings are theirs, not ours).
#
# Targets: varek_header_libraries, and the names the Linux build finds,
# CLI11::CLI11 and nlohmann_json::nlohmann_json.
set(VAREK_HEADER_LIBRARY_DIR ${PROJECT_BINARY_DIR}/header-libraries)
file(MAKE_DIRECTORY ${VAREK_HEADER_LIBRARY_DIR})
foreach(library CLI nlohmann stb)
  set(installed /usr/include/${library})
  if(NOT IS_DIRECTORY ${installed})
    message(FATAL_ERROR "${installed} is missing: scripts/setup.sh installs the Debian packages")
  endif()
  file(CREATE_LINK ${installed} ${VAREK_HEADER_LIBRARY_DIR}/${library} SYMBOLIC)
endforeach()

add_library(varek_header_libraries INTERFACE)
target_include_directories(varek_header_libraries SYSTEM INTERFACE ${VAREK_HEADER_LIBRARY_DIR})
add_library(CLI11::CLI11 ALIAS varek_header_libraries)
add_library(nlohmann_json::nlohmann_json ALIAS varek_header_libraries)
