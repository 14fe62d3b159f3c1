# SPDX-License-Identifier: LGPL-2.1-or-later
# The test programs of the project that also run against VarekLib.dll under
# Wine (tests/NAME.cpp), and the Windows suite's own (tests/wine/NAME.cpp).
set(VAREK_DLL_TESTS
  test_exchange test_log test_port test_sale test_logo_export test_document test_positions
  test_in_document test_reports test_control_tape test_service test_device_queries test_counters)
set(VAREK_DLL_OWN_TESTS test_java_text test_windows_files test_windows_tool)

# The source file of the test program NAME of either list.
set(VAREK_DLL_OWN_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
function(varek_dll_test_source name out)
  if(name IN_LIST VAREK_DLL_TESTS)
    set(${out} ${PROJECT_SOURCE_DIR}/tests/${name}.cpp PARENT_SCOPE)
  else()
    set(${out} ${VAREK_DLL_OWN_TEST_DIR}/${name}.cpp PARENT_SCOPE)
  endif()
endfunction()
