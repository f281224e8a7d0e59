#pragma once
// The access check of the integration API: what the API's access layer runs in
// front of every API-key route (and of nothing else). It admits a request only
// with one `authorization: Bearer <API key>` field naming a valid, unrevoked
// key, and hands the key's company to the handler:
//
//   co_return co_await require_api_key(state, request, next);
//   ...
//   const auto company = integration_ctx(request)->company_id;   // in a handler
//
// Every refusal is 401 {"error_key":"error.integration.unauthorized"}, whatever
// the cause (more than one `authorization` field, whatever they hold, among
// them); nothing is logged.
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace quorvane::integration {

// What the check hands to an integration handler.
struct IntegrationCtx {
    std::string company_id;
};

// The context of an accepted request; none when the check did not run.
std::optional<IntegrationCtx> integration_ctx(const http::Request& request);

// An API key split into its id and secret (the secret may be empty).
struct PresentedKey {
    std::string_view id;
    std::string_view secret;
};

// The key an `authorization` value presents: "Bearer " (the scheme in any case,
// then one space), the key text
// with white space around it removed, "zdw_", the id up to the next "_", the
// rest as the secret. None for any other form.
std::optional<PresentedKey> presented_api_key(std::string_view authorization);

boost::asio::awaitable<http::Reply> require_api_key(const http::AppState& state, http::Request& request,
                                                    const http::Handler& next);

}  // namespace quorvane::integration
