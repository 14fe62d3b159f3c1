// SPDX-License-Identifier: LGPL-2.1-or-later
#include "web_page.h"

#include <httplib.h>

namespace varekd {

namespace {

constexpr std::string_view kIndex = "index.html";
constexpr std::string_view kPrefix = "/web/";

// Only this service's own origin, for everything; no inline script or style at all; the page
// may not be framed (the Z report button must not be clickjacked) nor post a form anywhere.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

const WebAsset* findAsset(std::string_view name) {
  for (size_t i = 0; i < kWebAssetCount; ++i)
    if (kWebAssets[i].name == name) return &kWebAssets[i];
  return nullptr;
}

void sendAsset(httplib::Response& res, const WebAsset& asset) {
  res.set_header("Content-Security-Policy", kContentSecurityPolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-cache");
  res.set_content(std::string(asset.bytes), std::string(asset.type));
}

}  // namespace

bool isPageAsset(const std::string& path) {
  if (path == "/") return true;
  if (path.rfind(kPrefix, 0) != 0) return false;
  const std::string_view name = std::string_view(path).substr(kPrefix.size());
  return name != kIndex && findAsset(name) != nullptr;
}

void installWebPage(httplib::Server& server, const Admission& admit) {
  server.Get("/", [admit](const httplib::Request& req, httplib::Response& res) {
    if (admit(req, res)) sendAsset(res, *findAsset(kIndex));
  });
  server.Get(R"(/web/([a-z0-9_-]+\.[a-z]+))",
             [admit](const httplib::Request& req, httplib::Response& res) {
               if (!admit(req, res)) return;
               const WebAsset* asset = findAsset(std::string(req.matches[1]));
               if (!asset || asset->name == kIndex) {
                 res.status = 404;  // the error handler writes the body
                 return;
               }
               sendAsset(res, *asset);
             });
}

}  // namespace varekd
