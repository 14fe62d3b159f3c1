// SPDX-License-Identifier: LGPL-2.1-or-later
// The shop's page: plain HTML, CSS and JavaScript modules from service/web/, built into the
// program (web/embed_web.cmake), served at / and /web/ with a Content-Security-Policy that lets
// the page load and talk to nothing but this service.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace varekd {

struct WebAsset {
  std::string_view name;  // file name under service/web/
  std::string_view type;  // Content-Type
  std::string_view bytes;
};

// The files of the page, generated at build time.
extern const WebAsset kWebAssets[];
extern const size_t kWebAssetCount;

// Whether a path is one of the page's files: they hold no shop data, so they are served without
// the bearer token (the page asks for the token and sends it with its API requests).
bool isPageAsset(const std::string& path);

// The checks every request passes before its route runs (Host, origin, token): false when the
// request was answered (refused) by them.
using Admission = std::function<bool(const httplib::Request&, httplib::Response&)>;

void installWebPage(httplib::Server& server, const Admission& admit);

}  // namespace varekd
