#pragma once
// What other areas read of a company's branding: its display name and settings
// (supplier details, document layout, couplings, mail server, ...), and its logo;
// and, at the end, what the branding routes do with them.
//
//   QV_TRY(auto branding, branding::branding_settings(conn, company));
//   auto host = branding.value("smtp_host");
//   QV_CO_TRY(auto logo, co_await storage::read(pool, branding::company_logo, company));   // none: no logo
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "branding/rules.hpp"
#include "http/api_error.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::http {
struct AppState;
}

namespace quorvane::storage {
class Pool;
}

namespace quorvane::branding {

struct BrandingSettings {
    // The company's display name; empty when the company has no row.
    std::string company_name;
    // Every key of branding_keys() with its text: the company's own, else company
    // "default"'s, else "". Credentials stay as stored, protected with the
    // installation key (auth::reveal_secret opens them).
    std::map<std::string, std::string, std::less<>> values;

    // The text of `key`; "" for a name that is no branding key.
    std::string_view value(std::string_view key) const;
};

// The branding of the company, on the caller's connection (so that it can share
// one with the caller's other reads).
storage::Result<BrandingSettings> branding_settings(storage::Connection& conn, std::string_view company_id);

// The company's own logo (no fallback to company "default"), or none.
storage::Result<std::optional<CompanyAsset>> company_logo(storage::Connection& conn, std::string_view company_id);

// The company's display name as stored; none when the company has no row.
storage::Result<std::optional<std::string>> company_display_name(storage::Connection& conn,
                                                                 std::string_view company_id);

// A named file of the company (the document templates); none when it has none.
// No fallback to company "default".
storage::Result<std::optional<CompanyAsset>> company_asset(storage::Connection& conn, std::string_view company_id,
                                                           std::string_view name);

// The branding routes.

// The company's branding and whether it has a logo of its own, read on one
// connection.
struct BrandingView {
    BrandingSettings settings;
    bool has_logo = false;
};
boost::asio::awaitable<http::ApiResult<BrandingView>> load_branding(storage::Pool& pool, std::string company_id);

// Stores what the save asks for (the caller has checked `save.needs_admin`): each
// credential protected with the installation key first (a failure is Internal and
// writes nothing), then the name and the settings in one transaction, so that a
// save is stored whole or not at all.
boost::asio::awaitable<http::ApiResult<void>> store_branding(const http::AppState& state, std::string company_id,
                                                             BrandingSave save);

// Stores the company's logo, of media type `mime`, in place of any earlier one.
// `bytes` are stored as they stand, without a copy: the caller keeps them until
// the store has answered (a request's body, awaited at once).
boost::asio::awaitable<http::ApiResult<void>> store_logo(storage::Pool& pool, std::string company_id, std::string mime,
                                                         std::string_view bytes);

// Removes the company's logo; none there is no error.
boost::asio::awaitable<http::ApiResult<void>> remove_logo(storage::Pool& pool, std::string company_id);

}  // namespace quorvane::branding
