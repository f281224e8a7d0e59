#include "api/health.hpp"

#include "http/app_state.hpp"
#include "common/version.hpp"

namespace quorvane::api {

boost::asio::awaitable<http::Reply> health(const http::AppState& state, http::Request&) {
    auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - state.started_at);
    co_return http::json_ok({{"status", "ok"},
                       {"uptime_secs", static_cast<std::uint64_t>(std::max<std::int64_t>(0, uptime.count()))},
                       {"version", std::string(version)}});
}

}  // namespace quorvane::api
