/*
 * Joins the company's name, its settings and its logo into what the routes and other areas read
 * and write. The functions that take a connection run inside the caller's read or transaction,
 * while those that take a pool or the state obtain one themselves and are awaited. A save passes
 * through protect_credentials before write_branding, so the write step stores the values just as
 * it finds them.
 */
#include "branding/service.hpp"

#include <utility>

#include "access/service.hpp"
#include "auth/secret.hpp"
#include "branding/asset_store.hpp"
#include "common/try.hpp"
#include "http/app_state.hpp"
#include "storage/pool.hpp"
#include "storage/settings.hpp"

namespace quorvane::branding {

// The view points into `values`, so it holds only while this object lives and the entry is
// unchanged.
std::string_view BrandingSettings::value(std::string_view key) const {
    const auto found = values.find(key);
    return found == values.end() ? std::string_view{} : std::string_view(found->second);
}

storage::Result<BrandingSettings> branding_settings(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(auto name, access::company_name(conn, company_id));
    BrandingSettings settings;
    // A missing company row is no error here: the name becomes empty and the settings are still
    // read.
    settings.company_name = std::move(name).value_or("");
    for (const auto* key : branding_keys()) {
        QV_TRY(auto value, storage::get_setting(conn, company_id, key->key, ""));
        settings.values.emplace(key->key, std::move(value));
    }
    return settings;
}

storage::Result<std::optional<CompanyAsset>> company_logo(storage::Connection& conn, std::string_view company_id) {
    return company_asset(conn, company_id, logo_asset);
}

storage::Result<std::optional<std::string>> company_display_name(storage::Connection& conn,
                                                                 std::string_view company_id) {
    return access::company_name(conn, company_id);
}

namespace {

// Protects every credential of the save; the first failure ends it.
http::ApiResult<void> protect_credentials(const http::AppState& state, BrandingSave& save) {
    // Replaces the plain text in place, so it must run exactly once per save; a second pass would
    // encrypt the encrypted text. Blank credentials do not get here from plan_branding_save, which
    // drops them.
    for (auto& [key, value] : save.settings) {
        if (!is_credential(*key)) continue;
        auto stored = quorvane::auth::encrypt_secret(state.secret_key, value);
        if (!stored) return std::unexpected(http::internal_error(stored.error().message));
        value = std::move(*stored);
    }
    return {};
}

// Relies on the caller's transaction: a setting that fails may come after the name and other
// settings have been written.
http::ApiResult<void> write_branding(storage::Connection& conn, const std::string& company, const BrandingSave& save) {
    if (save.company_name) {
        QV_CHECK(access::rename_company(conn, company, *save.company_name));
    }
    for (const auto& [key, value] : save.settings) QV_CHECK(storage::set_setting(conn, company, key->key, value));
    return {};
}

}  // namespace

// The company id is taken by value, so the coroutine owns it while suspended. The lambda may
// capture it by reference because the read is awaited before the coroutine ends.
boost::asio::awaitable<http::ApiResult<BrandingView>> load_branding(storage::Pool& pool, std::string company_id) {
    co_return co_await pool.read([&](storage::Connection& conn) -> http::ApiResult<BrandingView> {
        QV_TRY(auto settings, branding_settings(conn, company_id));
        QV_TRY(auto logo, company_logo(conn, company_id));
        return BrandingView{std::move(settings), logo.has_value()};
    });
}

boost::asio::awaitable<http::ApiResult<void>> store_branding(const http::AppState& state, std::string company_id,
                                                             BrandingSave save) {
    // Encryption comes before the transaction is requested, so a failure here returns with no
    // write begun.
    QV_CO_CHECK(protect_credentials(state, save));
    co_return co_await state.pool->transaction(
        [&](storage::Connection& conn) { return write_branding(conn, company_id, save); });
}

boost::asio::awaitable<http::ApiResult<void>> store_logo(storage::Pool& pool, std::string company_id, std::string mime,
                                                         std::string_view bytes) {
    // `mime` lives in the coroutine, but `bytes` is a view of the caller's memory and is read when
    // the lambda runs, not when store_logo is called.
    co_return co_await pool.transaction(
        [&](storage::Connection& conn) { return put_company_asset(conn, company_id, logo_asset, mime, bytes); });
}

boost::asio::awaitable<http::ApiResult<void>> remove_logo(storage::Pool& pool, std::string company_id) {
    // Deletes under the same name, logo_asset, that store_logo and company_logo use; the company's
    // other files stay.
    co_return co_await pool.transaction(
        [&](storage::Connection& conn) { return delete_company_asset(conn, company_id, logo_asset); });
}

}  // namespace quorvane::branding
