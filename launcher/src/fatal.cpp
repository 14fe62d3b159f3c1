// SPDX-License-Identifier: LGPL-2.1-or-later
#include "fatal.h"

#include <Python.h>

#include <cstdio>

namespace ostrel {

int reportFatal(const char* message) {
  // Py_FatalError never returns, so the lines below run only while no runtime is up.
  if (Py_IsInitialized()) {
    PyErr_Print();
    Py_FatalError(message);
  }
  std::fprintf(stderr, "Fatal error: %s\n", message);
  return -1;
}

}  // namespace ostrel
