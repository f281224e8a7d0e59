#pragma once
// The path and query of a request target, in origin form ("/a/b?x=1") or in
// absolute form ("http://host/a/b?x=1"), which an HTTP/1.1 server must accept.
//
//   auto [path, query] = split_target("http://h:8090/api/v1/health?x=1");  // "/api/v1/health", "x=1"
#include <string_view>
#include <utility>

namespace quorvane::web {

// The raw path (never empty for an absolute-form target: "/" when it names none)
// and the raw query without "?".
std::pair<std::string_view, std::string_view> split_target(std::string_view target);

}  // namespace quorvane::web
