// SPDX-License-Identifier: LGPL-2.1-or-later
// The documents served by the API, embedded at build time from docs/ (embed_documents.cmake).
#pragma once

#include <string_view>

namespace varekd::documents {

extern const std::string_view kOpenApi;        // docs/openapi.json
extern const std::string_view kReceiptSchema;  // docs/receipt.schema.json
extern const std::string_view kCentralSchema;  // docs/central_schema.sql

}  // namespace varekd::documents
