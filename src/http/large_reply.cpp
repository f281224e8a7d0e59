#include "http/large_reply.hpp"

#include "http/company.hpp"
#include "http/error_reply.hpp"
#include "records/error_catalogue.hpp"
#include "records/query_records.hpp"

namespace quorvane::http {

Reply busy_reply() {
    auto reply = json_reply(status::service_unavailable, {{"error_key", records::error_keys::server_busy}});
    reply.set(field::retry_after, "1");
    return reply;
}

Handler admitted(ReplyEstimate estimate, Handler handler) {
    return [estimate = std::move(estimate), handler = std::move(handler)](
               const AppState& state, Request& req) -> boost::asio::awaitable<Reply> {
        if (req.reply_room) {
            auto bytes = co_await estimate(state, req);
            if (!bytes) co_return error_response(req, bytes.error());
            if (!req.reply_room->claim(*bytes)) co_return busy_reply();
        }
        co_return co_await handler(state, req);
    };
}

ReplyEstimate by_company(CompanyEstimate estimate) {
    return [estimate = std::move(estimate)](const AppState& state,
                                            Request& req) -> boost::asio::awaitable<ApiResult<std::size_t>> {
        auto query = records::read_query<records::CompanyQuery>(req.query);
        if (!query) co_return std::size_t{0};
        co_return co_await estimate(state, company_or_default(query->company_id));
    };
}

}  // namespace quorvane::http
