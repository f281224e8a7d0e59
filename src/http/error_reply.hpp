#pragma once
// The replies of an ApiError.
#include "http/api_error.hpp"
#include "http/message.hpp"

namespace quorvane::http {

// Status and `{"error_key":...}` with content-type application/json. Writes no log line.
Reply error_response(const ApiError& error);

// The reply of a request's error: error_response, with the cause of a 500 noted
// on the request for the router's ERROR line.
Reply error_response(Request& request, const ApiError& error);

// The reply when a header value of a reply cannot be formed from stored data:
// 500, text/plain, "failed to parse header value".
Reply http_error_response();

}  // namespace quorvane::http
