#include "branding/routes.hpp"

#include <utility>

#include "access/service.hpp"
#include "auth/secret.hpp"
#include "branding/asset_store.hpp"
#include "branding/rules.hpp"
#include "branding/service.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "http/app_state.hpp"
#include "http/error_reply.hpp"
#include "http/extract.hpp"
#include "records/query_records.hpp"
#include "storage/pool.hpp"
#include "storage/settings.hpp"

namespace quorvane::branding {
namespace {

using boost::asio::awaitable;
using http::ApiResult;
using records::CompanyQuery;
using storage::Connection;

// company_name, every plain key with its text, has_<credential> and has_logo.
nlohmann::json branding_reply(const BrandingSettings& settings, bool has_logo) {
    nlohmann::json out = nlohmann::json::object();
    out["company_name"] = settings.company_name;
    for (const auto& key : branding_keys()) {
        const auto value = settings.value(key.name);
        if (key.credential)
            out["has_" + std::string(key.name)] = !trim_white_space(value).empty();
        else
            out[std::string(key.name)] = value;
    }
    out["has_logo"] = has_logo;
    return out;
}

// Protects every credential of the save; the first failure ends it.
ApiResult<void> protect_credentials(const http::AppState& state, BrandingSave& save) {
    for (auto& [key, value] : save.settings) {
        if (!key->credential) continue;
        auto stored = quorvane::auth::encrypt_secret(state.secret_key, value);
        if (!stored) return std::unexpected(http::internal_error(stored.error().message));
        value = std::move(*stored);
    }
    return {};
}

ApiResult<void> write_branding(Connection& conn, const std::string& company, const BrandingSave& save) {
    if (save.company_name) {
        QV_CHECK(access::rename_company(conn, company, *save.company_name));
    }
    for (const auto& [key, value] : save.settings) QV_CHECK(storage::set_setting(conn, company, key->name, value));
    return {};
}

awaitable<ApiResult<http::Reply>> get_branding(const http::AppState& state, http::Request&, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    // Every read of the reply on one connection.
    auto read = [&](Connection& conn) -> ApiResult<nlohmann::json> {
        QV_TRY(auto settings, branding_settings(conn, company));
        QV_TRY(auto logo, company_logo(conn, company));
        return branding_reply(settings, logo.has_value());
    };
    QV_CO_TRY(auto reply, co_await state.pool->run(read));
    co_return http::json_ok(reply);
}

awaitable<ApiResult<http::Reply>> save_branding(const http::AppState& state, http::Request& request, CompanyQuery query,
                                                nlohmann::json body) {
    auto save = plan_branding_save(body);
    const std::string company = http::company_or_default(query.company_id ? query.company_id : save.company_id);
    if (save.needs_admin) {
        QV_CO_CHECK(co_await access::require_admin(state, request));
    }
    QV_CO_CHECK(protect_credentials(state, save));
    // Name and settings in one transaction: a save is stored whole or not at all.
    QV_CO_CHECK(
        co_await state.pool->transaction([&](Connection& conn) { return write_branding(conn, company, save); }));
    co_return http::json_ok({{"status", "saved"}});
}

awaitable<ApiResult<http::Reply>> get_logo(const http::AppState& state, http::Request&, CompanyQuery query) {
    QV_CO_TRY(auto logo, co_await company_logo(*state.pool, http::company_or_default(query.company_id)));
    if (!logo) co_return http::empty_reply(http::status::not_found);
    if (!is_header_text(logo->mime)) co_return http::http_error_response();

    http::Reply reply{http::status::ok, 11};
    reply.set(http::field::content_type, logo->mime);
    reply.body().assign(logo->data.begin(), logo->data.end());
    reply.prepare_payload();
    co_return reply;
}

awaitable<ApiResult<http::Reply>> upload_logo(const http::AppState& state, http::Request& request, CompanyQuery query) {
    auto mime = logo_media_type(request.header("content-type"));
    if (!mime) co_return std::unexpected(http::validation_error("error.branding.logo_type"));
    auto read = co_await http::read_body(request);
    if (!read) co_return http::refusal_reply(read.error());
    std::string_view bytes = *read;
    if (bytes.empty()) co_return std::unexpected(http::validation_error("error.branding.logo_empty"));

    const std::string company = http::company_or_default(query.company_id);
    const CompanyAsset logo{std::move(*mime), {bytes.begin(), bytes.end()}};
    QV_CO_CHECK(
        co_await state.pool->run([&](Connection& conn) { return put_company_asset(conn, company, logo_asset, logo); }));
    co_return http::json_ok({{"status", "saved"}});
}

awaitable<ApiResult<http::Reply>> delete_logo(const http::AppState& state, http::Request&, CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    QV_CO_CHECK(
        co_await state.pool->run([&](Connection& conn) { return delete_company_asset(conn, company, logo_asset); }));
    co_return http::json_ok({{"status", "deleted"}});
}

}  // namespace

http::Router routes() {
    http::Router router;
    router.get("/api/v1/branding", http::with_query<CompanyQuery>(get_branding));
    router.put("/api/v1/branding", http::with_query_body<CompanyQuery, nlohmann::json>(save_branding));
    router.get("/api/v1/branding/logo", http::with_query<CompanyQuery>(get_logo));
    router.post("/api/v1/branding/logo", http::with_query<CompanyQuery>(upload_logo));
    router.del("/api/v1/branding/logo", http::with_query<CompanyQuery>(delete_logo));
    return router;
}

}  // namespace quorvane::branding
