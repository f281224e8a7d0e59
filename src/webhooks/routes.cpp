/*
 * Lets an administrator try out a company's webhook: the route table ties one POST path to a
 * coroutine that looks up the receiver, signs a ping body and awaits its delivery, so the caller's
 * answer comes only after the last attempt.
 */
#include "webhooks/routes.hpp"

#include <chrono>

#include "common/try.hpp"
#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "records/error_catalogue.hpp"
#include "records/query_records.hpp"
#include "records/record_text_writer.hpp"
#include "webhooks/service.hpp"

namespace quorvane::webhooks {
namespace {

using boost::asio::awaitable;
using http::ApiResult;

// Sends one signed "ping" to the company's receiver, inside the request, with
// the attempts of an event delivery; no body is read, nothing is stored.
awaitable<ApiResult<http::Reply>> webhook_test(const http::AppState& state, http::Request&,
                                               records::CompanyQuery query) {
    const auto company = http::company_or_default(query.company_id);
    auto target = co_await usable_webhook_target(state, company);
    // Nothing comes back either without a configured URL or with a secret that cannot be revealed;
    // both get this same error.
    if (!target) co_return std::unexpected(http::validation_error(records::error_keys::webhook_not_configured));
    std::string body = records::to_json_text(ping_payload(std::chrono::system_clock::now()));
    // Signed before the move below empties `body`, over the very text that is sent.
    std::string signature = sign_webhook(target->secret, body);
    const bool delivered =
        co_await deliver_webhook(state.blocking, std::move(target->url), std::move(body), std::move(signature));
    // A failed delivery is still an OK reply, with `delivered` false.
    records::ObjectText reply;
    reply.add("delivered", delivered);
    co_return http::json_text_ok(reply.finish());
}

}  // namespace

http::Router routes() {
    using enum http::Caller;
    http::Router router;
    router.post("/api/v1/webhooks/test", administrator, http::with_query<records::CompanyQuery>(webhook_test));
    return router;
}

}  // namespace quorvane::webhooks
