#pragma once
// Replies whose size grows with the company's data (lists, exports) are written
// as their rows are read into the text the handler hands the request's
// `reply_room` (common/text_room.hpp): in memory while the listener's replies'
// budget has room for it, in a file of the listener's once it has not. A reply
// that passes the files' bound too is dropped while it is built, and the
// request answered busy_reply().
#include "http/message.hpp"

namespace quorvane::http {

// 503 {"error_key":"error.server_busy"} with Retry-After: the answer of a server
// that has no room for the reply now.
Reply busy_reply();

}  // namespace quorvane::http
