#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Checks the zip for Windows users: one folder holding the DLL and the tool side by side, the
# import library, the header, the reference, the guide, the README and the licence; the programs
# without their debugging information.
# Usage: check_zip.sh ZIP
set -eu
python3 - "$1" <<'PY'
import os, subprocess, sys, tempfile, zipfile
path = sys.argv[1]
top = os.path.basename(path)[:-len(".zip")]
with zipfile.ZipFile(path) as archive:
    names = set(archive.namelist())
    wanted = ["bin/VarekLib.dll", "bin/varek.exe", "lib/VarekLib.lib", "include/VarekLib.h",
              "doc/guide.md", "doc/html/index.html", "README.txt", "LICENSE.txt"]
    missing = [n for n in wanted if f"{top}/{n}" not in names]
    strays = sorted(n for n in names if not n.startswith(top + "/"))
    if missing or strays:
        sys.exit(f"FAIL: {path}: missing {missing}, outside {top}/: {strays}")
    with tempfile.TemporaryDirectory() as tmp:
        for program in ("bin/VarekLib.dll", "bin/varek.exe"):
            target = archive.extract(f"{top}/{program}", tmp)
            sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", target],
                                      capture_output=True, text=True, check=True).stdout
            if ".debug_info" in sections:
                sys.exit(f"FAIL: {program} in the zip carries debugging information")
print(f"{path}: {len(names)} entries, the DLL, the tool, the header, the docs")
PY
