// SPDX-License-Identifier: LGPL-2.1-or-later
// Feeds arbitrary text to the virtual printer's state-file loader, which restores the register
// after a restart from a file anyone may have edited. Loading must neither crash nor allocate
// without bound, and what was loaded must save and load again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "state_file.h"
#include "varek_sim/register_model.h"

using varek::sim::RegisterModel;
using varek::sim::StateFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  RegisterModel model = RegisterModel::factoryDefaults();
  if (!StateFile::deserialize(text, model)) return 0;
  const std::string saved = StateFile::serialize(model);
  RegisterModel again = RegisterModel::factoryDefaults();
  if (!StateFile::deserialize(saved, again) || StateFile::serialize(again) != saved) abort();
  return 0;
}
