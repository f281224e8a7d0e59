#pragma once
// What an outgoing call may carry and what the log may say about it.
//
//   if (!credentials_may_travel(url)) ... refuse: the token would go out in clear
//   log::warn(target, "... ({}): {}", url_for_log(url), body_for_log(reply.body));
//   status_text(422);   // "422 Unprocessable Entity"
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::outgoing {

// Whether a credential may be sent to `url`: over https, or over plain http to
// a loopback host (localhost, 127.0.0.0/8, [::1]). An address the HTTP client
// would refuse gives false.
bool credentials_may_travel(std::string_view url);

// An address as the log may show it: without user info, query and fragment
// (they may hold credentials), control characters written as \xNN.
std::string url_for_log(std::string_view url);

// Text received from a peer as the log may show it: invalid UTF-8 replaced,
// control characters written as \xNN, cut after `limit` bytes (marked "...").
inline constexpr std::size_t peer_text_log_limit = 1024;
std::string body_for_log(std::string_view body, std::size_t limit = peer_text_log_limit);

// The status with its standard reason phrase, "500 Internal Server Error"; a
// status without one gives the number alone.
std::string status_text(int status);

}  // namespace quorvane::outgoing
