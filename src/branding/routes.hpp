#pragma once
// A company's branding: name, supplier details, document layout, couplings, mail
// server, scheduler switches, payment provider, webhook receiver, and its logo.
//
//   GET    /api/v1/branding?company_id=        -> 34 members: company_name, the plain keys,
//                                                 has_<credential>, has_logo
//   PUT    /api/v1/branding?company_id= {...}  -> status "saved"
//   GET    /api/v1/branding/logo?company_id=   -> the image with its content type, or 404 empty
//   POST   /api/v1/branding/logo?company_id=   raw image bytes, content-type image/png or image/jpeg
//   DELETE /api/v1/branding/logo?company_id=   -> status "deleted"
//
// Credentials never leave the server: replies only say whether one is stored, a
// blank credential in a save keeps the stored one, and every credential is stored
// protected with the installation key. Keys that name an endpoint or a credential
// may only be changed by an administrator; the rest is open to every user.
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/message.hpp"
#include "http/router.hpp"
#include "records/query_records.hpp"

namespace quorvane::branding {

struct BrandingKey {
    std::string_view name;
    bool credential = false;   // reply says has_<name>; blank saves are skipped; stored protected
    bool needs_admin = false;  // an endpoint or a credential
};

// The 32 settings of the branding, in the order both routes walk them.
std::span<const BrandingKey> branding_keys();

// What a save body asks for, before any access check or protection.
struct BrandingSave {
    std::optional<std::string> company_id;                             // the body's, a JSON string
    std::optional<std::string> company_name;                           // trimmed, only when not blank
    std::vector<std::pair<const BrandingKey*, std::string>> settings;  // key and value as sent
    bool needs_admin = false;                                          // some write touches an endpoint or a credential
};

// Reads a save body: only a JSON object has members, only JSON strings count.
BrandingSave plan_branding_save(const nlohmann::json& body);

// The media type of a logo upload: the `content-type` value before any ";",
// trimmed, when it is exactly "image/png" or "image/jpeg".
std::optional<std::string> logo_media_type(std::string_view content_type);

boost::asio::awaitable<http::Reply> get_branding(const http::AppState& state, http::Request& request, records::CompanyQuery query);
boost::asio::awaitable<http::Reply> save_branding(const http::AppState& state, http::Request& request, records::CompanyQuery query,
                                            nlohmann::json body);
boost::asio::awaitable<http::Reply> get_logo(const http::AppState& state, http::Request& request, records::CompanyQuery query);
boost::asio::awaitable<http::Reply> upload_logo(const http::AppState& state, http::Request& request, records::CompanyQuery query);
boost::asio::awaitable<http::Reply> delete_logo(const http::AppState& state, http::Request& request, records::CompanyQuery query);

http::Router routes();

}  // namespace quorvane::branding
