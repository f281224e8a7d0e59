/*
 * Answers the health request from memory, without touching the database, by writing the small JSON
 * body by hand.
 */
#include "api/health.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "common/version.hpp"
#include "http/app_state.hpp"
#include "records/json_writer.hpp"

namespace quorvane::api {

boost::asio::awaitable<http::Reply> health(const http::AppState& state, http::Request&) {
    // Whole seconds, rounded down: 59.9 gives 59. The system clock can be set back after the
    // start, which makes the difference negative; the max below then reports 0.
    auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - state.started_at);
    // The three members in name order, as the JSON writer would put them.
    std::string body;
    fmt::format_to(std::back_inserter(body), R"({{"status":"ok","uptime_secs":{},"version":)",
                   std::max<std::int64_t>(0, uptime.count()));
    records::append_json_string(body, version);
    body.push_back('}');
    co_return http::json_text_reply(http::status::ok, std::move(body));
}

}  // namespace quorvane::api
