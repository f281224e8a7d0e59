#include "branding/routes.hpp"

#include <algorithm>
#include <array>

#include "access/service.hpp"
#include "http/app_state.hpp"
#include "http/api_error.hpp"
#include "http/extract.hpp"
#include "auth/secret.hpp"
#include "common/white_space.hpp"
#include "branding/store.hpp"
#include "branding/asset_store.hpp"
#include "storage/pool.hpp"
#include "storage/settings.hpp"

namespace quorvane::branding {
namespace {

namespace asio = boost::asio;
using storage::Connection;
using storage::Result;

constexpr std::string_view logo_asset = "logo";

constexpr BrandingKey plain(std::string_view name) { return {name, false, false}; }
constexpr BrandingKey endpoint(std::string_view name) { return {name, false, true}; }
constexpr BrandingKey credential(std::string_view name) { return {name, true, true}; }

constexpr std::array<BrandingKey, 32> keys{
    plain("company_address"),     plain("company_postcode_city"),
    plain("company_vat"),         plain("company_iban"),
    plain("company_email"),       plain("pdf_layout"),
    plain("pdf_accent_color"),    plain("pdf_footer"),
    plain("pdf_renderer"),        endpoint("nodl_url"),
    credential("nodl_api_token"), plain("ledger_enabled"),
    endpoint("ledger_url"),       credential("ledger_api_token"),
    endpoint("smtp_host"),        endpoint("smtp_port"),
    endpoint("smtp_username"),    credential("smtp_password"),
    endpoint("smtp_from_email"),  endpoint("smtp_from_name"),
    endpoint("smtp_starttls"),    plain("scheduler_interval_secs"),
    plain("recurring_auto"),      plain("dunning_auto"),
    plain("enable_quotes"),       plain("enable_orders"),
    endpoint("payment_provider"), credential("mollie_api_key"),
    credential("stripe_api_key"), endpoint("payment_return_url"),
    endpoint("webhook_url"),      credential("webhook_secret"),
};

bool is_header_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

std::optional<std::string> string_member(const nlohmann::json& body, std::string_view name) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Every read of the branding reply, on one connection.
Result<nlohmann::json> read_branding(Connection& conn, const std::string& company) {
    auto name = branding::company_name(conn, company);
    if (!name) return std::unexpected(name.error());
    auto logo = branding::get_company_asset(conn, company, logo_asset);
    if (!logo) return std::unexpected(logo.error());

    nlohmann::json out = nlohmann::json::object();
    out["company_name"] = name->value_or("");
    for (const auto& key : keys) {
        auto value = storage::get_setting(conn, company, key.name, "");
        if (!value) return std::unexpected(value.error());
        if (key.credential)
            out["has_" + std::string(key.name)] = !trim_white_space(*value).empty();
        else
            out[std::string(key.name)] = std::move(*value);
    }
    out["has_logo"] = logo->has_value();
    return out;
}

// Protects every credential of the save; the first failure ends it.
std::expected<void, http::ApiError> protect_credentials(const http::AppState& state, BrandingSave& save) {
    for (auto& [key, value] : save.settings) {
        if (!key->credential) continue;
        auto stored = quorvane::auth::encrypt_secret(state.secret_key, value);
        if (!stored) return std::unexpected(http::internal_error(stored.error().message));
        value = std::move(*stored);
    }
    return {};
}

Result<void> write_branding(Connection& conn, const std::string& company, const BrandingSave& save) {
    if (save.company_name)
        if (auto done = branding::set_company_name(conn, company, *save.company_name); !done) return done;
    for (const auto& [key, value] : save.settings)
        if (auto done = storage::set_setting(conn, company, key->name, value); !done) return done;
    return {};
}

}  // namespace

std::span<const BrandingKey> branding_keys() { return keys; }

BrandingSave plan_branding_save(const nlohmann::json& body) {
    BrandingSave save;
    if (!body.is_object()) return save;
    save.company_id = string_member(body, "company_id");
    if (auto name = string_member(body, "company_name")) {
        const auto trimmed = trim_white_space(*name);
        if (!trimmed.empty()) save.company_name = std::string(trimmed);
    }
    for (const auto& key : keys) {
        auto value = string_member(body, key.name);
        if (!value || (key.credential && trim_white_space(*value).empty())) continue;
        save.needs_admin = save.needs_admin || key.needs_admin;
        save.settings.emplace_back(&key, std::move(*value));
    }
    return save;
}

std::optional<std::string> logo_media_type(std::string_view content_type) {
    if (!is_header_text(content_type)) return std::nullopt;
    const auto type = trim_white_space(content_type.substr(0, content_type.find(';')));
    if (type != "image/png" && type != "image/jpeg") return std::nullopt;
    return std::string(type);
}

asio::awaitable<http::Reply> get_branding(const http::AppState& state, http::Request&, records::CompanyQuery query) {
    const std::string company = http::company_or_default(query.company_id);
    auto branding = co_await state.pool->run([&](Connection& conn) { return read_branding(conn, company); });
    if (!branding) co_return http::error_response(http::storage_error(branding.error()));
    co_return http::json_ok(*branding);
}

asio::awaitable<http::Reply> save_branding(const http::AppState& state, http::Request& request, records::CompanyQuery query,
                                     nlohmann::json body) {
    auto save = plan_branding_save(body);
    const std::string company = http::company_or_default(query.company_id ? query.company_id : save.company_id);
    if (save.needs_admin) {
        auto admin = co_await access::require_admin(state, request);
        if (!admin) co_return http::error_response(admin.error());
    }
    if (auto protected_ = protect_credentials(state, save); !protected_) co_return http::error_response(protected_.error());

    auto written =
        co_await state.pool->transaction([&](Connection& conn) { return write_branding(conn, company, save); });
    if (!written) co_return http::error_response(http::storage_error(written.error()));
    co_return http::json_ok({{"status", "saved"}});
}

asio::awaitable<http::Reply> get_logo(const http::AppState& state, http::Request&, records::CompanyQuery query) {
    auto logo =
        co_await branding::get_company_asset(*state.pool, http::company_or_default(query.company_id), std::string(logo_asset));
    if (!logo) co_return http::error_response(http::storage_error(logo.error()));
    if (!*logo) co_return http::empty_reply(http::status::not_found);
    if (!is_header_text((*logo)->mime)) co_return http::http_error_response();

    http::Reply reply{http::status::ok, 11};
    reply.set(http::field::content_type, (*logo)->mime);
    reply.body().assign((*logo)->data.begin(), (*logo)->data.end());
    reply.prepare_payload();
    co_return reply;
}

asio::awaitable<http::Reply> upload_logo(const http::AppState& state, http::Request& request, records::CompanyQuery query) {
    auto mime = logo_media_type(request.header("content-type"));
    if (!mime) co_return http::error_response(http::validation_error("error.branding.logo_type"));
    const auto& bytes = request.http.body();
    if (bytes.empty()) co_return http::error_response(http::validation_error("error.branding.logo_empty"));

    storage::Blob data(bytes.begin(), bytes.end());
    auto stored = co_await branding::put_company_asset(*state.pool, http::company_or_default(query.company_id),
                                                      std::string(logo_asset), std::move(*mime), std::move(data));
    if (!stored) co_return http::error_response(http::storage_error(stored.error()));
    co_return http::json_ok({{"status", "saved"}});
}

asio::awaitable<http::Reply> delete_logo(const http::AppState& state, http::Request&, records::CompanyQuery query) {
    auto removed = co_await branding::delete_company_asset(*state.pool, http::company_or_default(query.company_id),
                                                          std::string(logo_asset));
    if (!removed) co_return http::error_response(http::storage_error(removed.error()));
    co_return http::json_ok({{"status", "deleted"}});
}

http::Router routes() {
    http::Router router;
    router.get("/api/v1/branding", http::with_query<records::CompanyQuery>(get_branding));
    router.put("/api/v1/branding", http::with_query_body<records::CompanyQuery, nlohmann::json>(save_branding));
    router.get("/api/v1/branding/logo", http::with_query<records::CompanyQuery>(get_logo));
    router.post("/api/v1/branding/logo", http::with_query<records::CompanyQuery>(upload_logo));
    router.del("/api/v1/branding/logo", http::with_query<records::CompanyQuery>(delete_logo));
    return router;
}

}  // namespace quorvane::branding
