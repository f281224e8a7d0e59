#include "branding/service.hpp"

#include <utility>

#include "access/service.hpp"
#include "branding/asset_store.hpp"
#include "common/try.hpp"
#include "storage/pool.hpp"
#include "storage/settings.hpp"

namespace quorvane::branding {

std::string_view BrandingSettings::value(std::string_view key) const {
    const auto found = values.find(key);
    return found == values.end() ? std::string_view{} : std::string_view(found->second);
}

storage::Result<BrandingSettings> branding_settings(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(auto name, access::company_name(conn, company_id));
    BrandingSettings settings;
    settings.company_name = std::move(name).value_or("");
    for (const auto& key : branding_keys()) {
        QV_TRY(auto value, storage::get_setting(conn, company_id, key.name, ""));
        settings.values.emplace(key.name, std::move(value));
    }
    return settings;
}

storage::Result<std::optional<CompanyAsset>> company_logo(storage::Connection& conn, std::string_view company_id) {
    return get_company_asset(conn, company_id, logo_asset);
}

// The pool job captures by reference: the parameter lives in the coroutine frame
// until it has answered (see storage/pool.hpp).
boost::asio::awaitable<http::ApiResult<std::optional<CompanyAsset>>> company_logo(storage::Pool& pool,
                                                                                  std::string company_id) {
    co_return co_await pool.run([&](storage::Connection& conn) -> http::ApiResult<std::optional<CompanyAsset>> {
        return company_logo(conn, company_id);
    });
}

storage::Result<std::optional<std::string>> company_display_name(storage::Connection& conn,
                                                                 std::string_view company_id) {
    return access::company_name(conn, company_id);
}

storage::Result<std::string> setting_or(storage::Connection& conn, std::string_view company_id, std::string_view key,
                                        std::string_view fallback) {
    return storage::get_setting(conn, company_id, key, fallback);
}

storage::Result<std::optional<CompanyAsset>> company_asset(storage::Connection& conn, std::string_view company_id,
                                                           std::string_view name) {
    return get_company_asset(conn, company_id, name);
}

}  // namespace quorvane::branding
