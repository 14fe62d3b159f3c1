# The test programs of the project that also run against VarekLib.dll under
# Wine (tests/NAME.cpp), and the Windows suite's own (tests/wine/NAME.cpp).
set(VAREK_DLL_TESTS
  test_exchange test_log test_port test_sale test_logo_export test_document test_positions
  test_in_document test_reports test_control_tape test_service test_device_queries test_counters)
set(VAREK_DLL_OWN_TESTS test_java_text test_windows_files test_windows_tool)
