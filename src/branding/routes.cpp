/*
 * Turns branding requests into calls of the branding service and their results into replies. Each
 * handler settles on a company first, from the query or the default, and a save may also take it
 * from its body. Checks on the request come before the store is touched: the administrator check
 * of a save, and the media type and size of a logo upload. The SQL and the protection of
 * credentials lie behind the service calls.
 */
#include "branding/routes.hpp"

#include <utility>

#include "branding/rules.hpp"
#include "branding/service.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/app_state.hpp"
#include "http/error_reply.hpp"
#include "http/extract.hpp"
#include "records/error_catalogue.hpp"
#include "records/query_records.hpp"
#include "records/record_text_writer.hpp"
#include "storage/operations.hpp"

namespace quorvane::branding {
namespace {

using boost::asio::awaitable;
using http::ApiResult;
using records::CompanyQuery;

// company_name, every plain key with its text, has_<credential> and has_logo.
std::string branding_reply(const BrandingSettings& settings, bool has_logo) {
    records::ObjectText out;
    out.add("company_name", settings.company_name);
    for (const auto* key : branding_keys()) {
        const std::string_view value = settings.value(key->key);
        // The text of a credential is left out of the reply; just a flag is sent, and a stored
        // value of nothing but white space counts as absent.
        if (is_credential(*key))
            out.add("has_" + std::string(key->key), !trim_white_space(value).empty());
        else
            out.add(key->key, value);
    }
    out.add("has_logo", has_logo);
    return out.finish();
}

awaitable<ApiResult<http::Reply>> get_branding(const http::AppState& state, http::Request&, CompanyQuery query) {
    QV_CO_TRY(const auto branding, co_await load_branding(*state.pool, http::company_or_default(query.company_id)));
    co_return http::json_text_ok(branding_reply(branding.settings, branding.has_logo));
}

awaitable<ApiResult<http::Reply>> save_branding(const http::AppState& state, http::Request& request, CompanyQuery query,
                                                nlohmann::json body) {
    // The body is planned first because it can supply both the company and the need for an
    // administrator.
    auto save = plan_branding_save(body);
    // A company in the query wins over one in the body; the default applies when neither names
    // one.
    std::string company = http::company_or_default(query.company_id ? query.company_id : save.company_id);
    // The route is a session's; the settings that name an endpoint or hold a
    // credential are an administrator's.
    if (save.needs_admin) QV_CO_CHECK(http::require_admin(state, request));
    // store_branding does not check `needs_admin` itself, so this call must stay behind the check
    // above.
    QV_CO_CHECK(co_await store_branding(state, std::move(company), std::move(save)));
    co_return http::json_text_ok(records::object_text("status", "saved"));
}

awaitable<ApiResult<http::Reply>> get_logo(const http::AppState& state, http::Request&, CompanyQuery query) {
    QV_CO_TRY(auto logo, co_await storage::read(*state.pool, company_logo, http::company_or_default(query.company_id)));
    if (!logo) co_return http::empty_reply(http::status::not_found);
    // The type comes from the database and is tested again before it becomes a header value: a
    // line break in it, for example, would end the header early.
    if (!is_header_text(logo->mime)) co_return http::http_error_response();

    // 11 is how Beast writes HTTP version 1.1.
    http::Reply reply{http::status::ok, 11};
    reply.set(http::field::content_type, logo->mime);
    reply.body().assign(logo->data.begin(), logo->data.end());
    // Sets the content length from the body, so it has to follow the assignment of the bytes.
    reply.prepare_payload();
    co_return reply;
}

awaitable<ApiResult<http::Reply>> upload_logo(const http::AppState& state, http::Request& request, CompanyQuery query) {
    // Checked before the body is read, so an unsupported type is refused without taking in the
    // image.
    auto mime = logo_media_type(request.header("content-type"));
    if (!mime) co_return std::unexpected(http::validation_error(records::error_keys::branding_logo_type));
    auto read = co_await http::read_body(request);
    if (!read) co_return http::refusal_reply(read.error());
    // A view of the bytes that `read` refers to, not a copy; nothing may replace the request's
    // body before the store has answered.
    std::string_view bytes = *read;
    if (bytes.empty()) co_return std::unexpected(http::validation_error(records::error_keys::branding_logo_empty));

    // The body's bytes go to the store as they stand: the request outlives the store's answer.
    QV_CO_CHECK(co_await store_logo(*state.pool, http::company_or_default(query.company_id), std::move(*mime), bytes));
    co_return http::json_text_ok(records::object_text("status", "saved"));
}

awaitable<ApiResult<http::Reply>> delete_logo(const http::AppState& state, http::Request&, CompanyQuery query) {
    QV_CO_CHECK(co_await remove_logo(*state.pool, http::company_or_default(query.company_id)));
    co_return http::json_text_ok(records::object_text("status", "deleted"));
}

}  // namespace

// The table asks for a session on all five routes. The stricter administrator rule depends on
// which keys a save contains, so it is applied in save_branding and not here.
http::Router routes() {
    using enum http::Caller;
    http::Router router;
    router.get("/api/v1/branding", session, http::with_query<CompanyQuery>(get_branding));
    router.put("/api/v1/branding", session, http::with_query_body<CompanyQuery, nlohmann::json>(save_branding));
    router.get("/api/v1/branding/logo", session, http::with_query<CompanyQuery>(get_logo));
    router.post("/api/v1/branding/logo", session, http::with_query<CompanyQuery>(upload_logo));
    router.del("/api/v1/branding/logo", session, http::with_query<CompanyQuery>(delete_logo));
    return router;
}

}  // namespace quorvane::branding
