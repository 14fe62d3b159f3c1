# The test sources of the project that also run against VarekLib.dll under
# Wine (tests/NAME.cpp), and the Windows suite's own (tests/wine/NAME.cpp).
set(VAREK_DLL_TESTS test_positions test_reports test_exchange test_log)
set(VAREK_DLL_OWN_TESTS test_java_text)
