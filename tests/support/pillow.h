// SPDX-License-Identifier: LGPL-2.1-or-later
// Pictures checked with Pillow, an image library independent of ours: small Python programs run
// by the system's python3 in the current directory.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace varek::test {

// Runs `program` with `arguments`; what it printed, or "python failed: " and what it printed.
inline std::string runPython(const std::string& program, const std::string& arguments = "") {
  std::ofstream("pillow.py") << program;
  const std::string command = "/usr/bin/python3 pillow.py " + arguments + " > pillow.txt 2>&1";
  const bool succeeded = std::system(command.c_str()) == 0;
  std::ifstream output("pillow.txt", std::ios::binary);
  const std::string printed((std::istreambuf_iterator<char>(output)),
                            std::istreambuf_iterator<char>());
  return succeeded ? printed : "python failed: " + printed;
}

// A picture decoded by Pillow: its size, then one line per row, top row first, '#' for a dark
// dot and '.' for a light one.
inline std::string pictureDots(const std::string& path) {
  return runPython(
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('L')\n"
      "w, h = im.size\n"
      "print(w, h)\n"
      "px = im.load()\n"
      "for y in range(h):\n"
      "    print(''.join('#' if px[x, y] < 128 else '.' for x in range(w)))\n",
      "'" + path + "'");
}

}  // namespace varek::test
