#pragma once
// Outgoing HTTP over libcurl, one exchange per call.
//
//   HttpClientRequest req{.method = "POST", .url = url, .body = json_text};
//   req.headers.emplace_back("Content-Type", "application/json");
//   auto reply = co_await send_http_on(state.blocking, std::move(req));
//   if (reply && reply->status / 100 == 2) ...
//
// TLS peers are verified against the system's roots; redirects are not
// followed (a 3xx is an answer like any other); a proxy is used only where the
// environment configures one for libcurl. The address must be an absolute
// http or https URL: surrounding blanks and control characters are dropped,
// anything else that does not parse (a missing scheme included) fails the
// exchange before any connection is made.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::outgoing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpClientRequest {
    std::string method = "GET";  // GET, POST, PUT, DELETE, ...
    std::string url{};
    // Sent as given, in order. A name that is not an HTTP token, or a value with
    // a control character other than tab, fails the exchange. An empty value is
    // sent as an empty header.
    HttpHeaders headers{};
    std::string body{};  // sent when not empty, or always for POST and PUT
    std::chrono::milliseconds connect_timeout{10'000};
    // From the start of the exchange until the reply has been read as far as
    // it is read (see max_reply_bytes).
    std::chrono::milliseconds total_timeout{30'000};
    // Upper bound of the reply body; a longer body fails the exchange. 0: the
    // body is not read at all, the exchange ends once status and headers are in.
    std::size_t max_reply_bytes = 4 * 1024 * 1024;
};

struct HttpClientReply {
    int status = 0;
    HttpHeaders headers;  // of the final response, names as received
    std::string body;

    // The first header of that name (ASCII case-insensitive), if any.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpClientError {
    std::string message;
    // The status line and headers had arrived when the exchange failed (a body
    // that broke off, timed out or was too long).
    bool head_received = false;
};

using HttpClientResult = std::expected<HttpClientReply, HttpClientError>;

// One blocking exchange. Never throws; call it off the I/O threads.
HttpClientResult send_http(const HttpClientRequest& request);

// send_http on `blocking`; the awaiting coroutine resumes on its own executor.
boost::asio::awaitable<HttpClientResult> send_http_on(boost::asio::any_io_executor blocking, HttpClientRequest request);

}  // namespace quorvane::outgoing
