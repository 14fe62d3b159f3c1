# SPDX-License-Identifier: LGPL-2.1-or-later
# What the pytest suites that run varekd as a process share (tests/service, tests/web,
# tests/central): the programs under test, the documents, and how much longer the sanitizer
# build may take. Sets `slowdown` (the factor for time limits) and `environment` (for
# set_tests_properties ENVIRONMENT), to which a suite appends its own.
macro(varekd_pytest_environment)
  if(VAREK_SANITIZE)
    set(slowdown 4)
  else()
    set(slowdown 1)
  endif()
  set(environment
    "VAREKD=$<TARGET_FILE:varekd>"
    "VAREK_SIM=$<TARGET_FILE:varek-sim>"
    "VAREK_DOCS=${PROJECT_SOURCE_DIR}/docs"
    "VAREKD_TEST_SLOWDOWN=${slowdown}"
    "PYTHONDONTWRITEBYTECODE=1")
endmacro()
