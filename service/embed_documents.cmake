# SPDX-License-Identifier: LGPL-2.1-or-later
# Writes OUTPUT, a C++ source holding the bytes of the OpenAPI document and the receipt schema
# (docs/openapi.json, docs/receipt.schema.json) as the string views of embedded_documents.h.
function(varekd_embed name path out)
  file(READ ${path} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(LENGTH "${hex}" hexLength)
  math(EXPR length "${hexLength} / 2")
  string(APPEND ${out} "static const char k${name}Bytes[] = {${bytes} 0};\n")
  string(APPEND ${out} "const std::string_view k${name}(k${name}Bytes, ${length});\n")
  set(${out} "${${out}}" PARENT_SCOPE)
endfunction()

set(source "// Generated from docs/ by embed_documents.cmake; do not edit.\n#include \"embedded_documents.h\"\n")
string(APPEND source "namespace varekd::documents {\n")
varekd_embed(OpenApi ${DOCS}/openapi.json source)
varekd_embed(ReceiptSchema ${DOCS}/receipt.schema.json source)
varekd_embed(CentralSchema ${DOCS}/central_schema.sql source)
string(APPEND source "}  // namespace varekd::documents\n")
file(WRITE ${OUTPUT}.tmp "${source}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
