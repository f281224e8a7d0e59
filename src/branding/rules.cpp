/*
 * Decides what a branding request means without touching the database or the session. The
 * catalogue's branding settings drive the reading of a save body, so unknown members are ignored.
 * Two text checks cover media types and header values.
 */
#include "branding/rules.hpp"

#include <algorithm>
#include <vector>

#include "common/white_space.hpp"

namespace quorvane::branding {
namespace {

// A member that is null, a number or any other non-string counts as absent.
std::optional<std::string> string_member(const nlohmann::json& body, std::string_view name) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::span<const BrandingKey* const> branding_keys() {
    // Built on the first call and kept for the life of the program, so the returned span stays
    // valid.
    static const std::vector<const BrandingKey*> keys = [] {
        std::vector<const BrandingKey*> found;
        for (const auto* setting : records::setting_catalogue())
            if (setting->branding) found.push_back(setting);
        return found;
    }();
    return keys;
}

BrandingSave plan_branding_save(const nlohmann::json& body) {
    BrandingSave save;
    if (!body.is_object()) return save;
    save.company_id = string_member(body, "company_id");
    if (auto name = string_member(body, "company_name")) {
        const auto trimmed = trim_white_space(*name);
        if (!trimmed.empty()) save.company_name = std::string(trimmed);
    }
    for (const auto* key : branding_keys()) {
        auto value = string_member(body, key->key);
        // A blank text for a plain key is kept and overwrites the stored one; for a credential it
        // is skipped before `needs_admin` is touched, so it asks for no administrator.
        if (!value || (is_credential(*key) && trim_white_space(*value).empty())) continue;
        save.needs_admin = save.needs_admin || key->admin_only;
        save.settings.emplace_back(key, std::move(*value));
    }
    return save;
}

std::optional<std::string> logo_media_type(std::string_view content_type) {
    if (!is_header_text(content_type)) return std::nullopt;
    // "image/png; q=1" yields "image/png". Without a ";" the whole value is taken. The comparison
    // is case-sensitive, so "Image/PNG" is refused.
    const auto type = trim_white_space(content_type.substr(0, content_type.find(';')));
    if (type != "image/png" && type != "image/jpeg") return std::nullopt;
    return std::string(type);
}

bool is_header_text(std::string_view value) {
    // Bytes from 128 up fail whether char is signed (negative) or unsigned (above 126).
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

}  // namespace quorvane::branding
