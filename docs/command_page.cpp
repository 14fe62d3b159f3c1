// SPDX-License-Identifier: LGPL-2.1-or-later
//
// Writes the library's command table as a Markdown page of the HTML reference,
// so that the reference lists exactly the commands, exports, reply policies and
// request fields the library is built from.
//
//   varek_command_page OUTPUT.md
#include <cstdio>
#include <string>

#include "protocol/command_table.h"

namespace {

// FieldKind::None, and any value that is not listed, both give an empty name.
const char* kindName(varek::FieldKind kind) {
  switch (kind) {
    case varek::FieldKind::Byte:
      return "byte";
    case varek::FieldKind::Integer:
      return "integer";
    case varek::FieldKind::Text:
      return "text";
    case varek::FieldKind::Fixed:
      return "fixed";
    case varek::FieldKind::Date:
      return "date";
    case varek::FieldKind::Time:
      return "time";
    case varek::FieldKind::None:
      break;
  }
  return "";
}

// The fields from index minimumFields on are the optional ones and are wrapped in one pair of
// brackets. For example, 3 fields with minimumFields 1 give "byte, [integer, text]". With no
// fields at all, the result is "none".
std::string fieldList(const varek::CommandSpec& spec) {
  std::string list;
  for (size_t i = 0; i < spec.fieldCount(); ++i) {
    if (i > 0) list += ", ";
    if (i == spec.minimumFields()) list += "[";
    list += kindName(spec.fields[i]);
  }
  if (spec.minimumFields() < spec.fieldCount()) list += "]";
  return list.empty() ? "none" : list;
}

// Every policy other than AlwaysRead is written as following batch mode.
const char* policyName(varek::ReplyPolicy policy) {
  return policy == varek::ReplyPolicy::AlwaysRead ? "always reads" : "follows batch mode";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.md\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs(
      "# Command set {#commands}\n\n"
      "Every command the library sends, by its code: the export that sends it, whether the "
      "export reads the reply while batch mode is on (see @ref batch), and the kinds of its "
      "request fields in order (see @ref fields; fields in brackets are sent only for some "
      "arguments, as the export's description says). A program gets a command's name and export "
      "by its code from getCommandName() and getCommandFunction().\n\n"
      "| Code | Command | Export | Reply | Request fields |\n"
      "|---|---|---|---|---|\n",
      out);
  // One row per table entry, in table order; the code is printed as two upper-case hex digits.
  for (const varek::CommandSpec* spec : varek::kCommandTable) {
    std::fprintf(out, "| 0x%02X | %s | %s() | %s | %s |\n", spec->code, spec->name, spec->function,
                 policyName(spec->policy), fieldList(*spec).c_str());
  }
  // The stream is flushed and checked before closing, so that a failed write gives exit status 1
  // rather than 0. A wrong argument count gives 2.
  const bool written = std::fflush(out) == 0 && !std::ferror(out);
  return std::fclose(out) == 0 && written ? 0 : 1;
}
