// SPDX-License-Identifier: LGPL-2.1-or-later
// Shared pieces of the `varek` command-line tool, one header per concern:
// how a subcommand ends, the common options, output, the device, values and
// parsing, progress, and the registration of subcommands.
#pragma once

#include "device.h"
#include "exit_status.h"
#include "globals.h"
#include "output.h"
#include "progress.h"
#include "subcommands.h"
#include "values.h"
