#pragma once
// The pure rules of branding: its 33 setting keys and who may change them, what a
// save body asks for, the media type of a logo upload and which texts may become
// a header value.
//
//   auto save = plan_branding_save(body);           // only JSON strings count
//   if (save.needs_admin) ...                         // an endpoint or a credential
//   auto mime = logo_media_type(request.header("content-type"));
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/setting_catalogue.hpp"

namespace quorvane::branding {

// A setting the branding shows and saves, as the catalogue declares it: an
// endpoint or a credential (`admin_only`) is saved by an administrator only.
using BrandingKey = records::SettingInfo;

// A credential: the reply says has_<key>, a blank save is skipped, it is stored protected.
inline bool is_credential(const BrandingKey& key) { return key.kind == records::SettingKind::secret; }

// The 33 settings of the branding, in catalogue order.
std::span<const BrandingKey* const> branding_keys();

// What a save body asks for, before any access check or protection.
struct BrandingSave {
    std::optional<std::string> company_id;                             // the body's, a JSON string
    std::optional<std::string> company_name;                           // trimmed, only when not blank
    std::vector<std::pair<const BrandingKey*, std::string>> settings;  // key and value as sent
    bool needs_admin = false;                                          // some write touches an endpoint or a credential
};

// Reads a save body: only a JSON object has members, only JSON strings count.
BrandingSave plan_branding_save(const nlohmann::json& body);

// The name of the logo among a company's files.
inline constexpr std::string_view logo_asset = "logo";

// A named file of a company (table `company_assets`): the logo, the document templates.
struct CompanyAsset {
    std::string mime;  // the media type stored with the file, unchanged
    std::vector<std::uint8_t> data;
};

// The media type of a logo upload: the `content-type` value before any ";",
// trimmed, when it is exactly "image/png" or "image/jpeg".
std::optional<std::string> logo_media_type(std::string_view content_type);

// True when every byte is a tab or visible ASCII (32..126): a text that may be sent
// as a header value as it is.
bool is_header_text(std::string_view value);

}  // namespace quorvane::branding
