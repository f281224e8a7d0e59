/*
 * Reads and writes single settings by company and key, straight against the table. A lookup goes
 * through up to two queries, the company's own row and then the shared one, and a failed query
 * ends it before any fallback is tried. The listing of protected values builds its key list from
 * the catalogue instead.
 */
#include "storage/settings.hpp"

#include <optional>

#include "common/try.hpp"
#include "records/setting_catalogue.hpp"
#include "storage/stored_record.hpp"

namespace quorvane::storage {
namespace {

// The `value` of the setting `key` that `sql` reads, if any, read as every text
// column is (storage/row_reader.hpp).
Result<std::optional<std::string>> fetch_value(Connection& conn, std::string_view sql, const Params& params,
                                               std::string_view key) {
    // The select reads no `id` column, so the key serves as the row id that a WARN names.
    return read_value<std::string>(conn, sql, params, "settings", "value", key);
}

}  // namespace

Result<std::string> get_setting(Connection& conn, std::string_view company_id, std::string_view key,
                                std::string_view fallback) {
    auto own =
        fetch_value(conn, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", {company_id, key}, key);
    if (!own) return std::unexpected(own.error());
    // Two layers: the Result says whether the query worked, the optional whether a row was there.
    // An empty stored text is still a row and ends the lookup.
    if (*own) return std::move(**own);
    // For "default" itself the second query would only repeat the first.
    if (company_id == default_company_id) return std::string(fallback);

    auto shared = fetch_value(conn, "SELECT value FROM settings WHERE company_id = 'default' AND key = ?1", {key}, key);
    if (!shared) return std::unexpected(shared.error());
    return shared->value_or(std::string(fallback));
}

Result<void> set_setting(Connection& conn, std::string_view company_id, std::string_view key, std::string_view value) {
    auto done = conn.execute(
        "INSERT INTO settings (company_id, key, value) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value",
        {company_id, key, value});
    if (!done) return std::unexpected(done.error());
    return {};
}

Result<std::vector<std::string>> protected_setting_values(Connection& conn) {
    std::string sql = "SELECT value FROM settings WHERE substr(value, 1, 4) = 'enc:' AND key IN (";
    Params keys;
    for (const auto* info : records::setting_catalogue()) {
        if (info->kind != records::SettingKind::secret) continue;
        // One placeholder per key, in the order the keys are bound: two secret keys give "IN (?,
        // ?)".
        sql += keys.empty() ? "?" : ", ?";
        keys.emplace_back(info->key);
    }
    sql += ")";
    QV_TRY(const auto rows, conn.fetch_all(sql, keys));
    std::vector<std::string> values;
    for (const auto& row : rows)
        if (const auto* text = std::get_if<std::string>(&row.at(0))) values.push_back(*text);
    return values;
}

// The match is exact and case-sensitive: "False" still reads as on when the default is on, and
// "True" as off when it is off.
bool setting_is_on(std::string_view text, bool default_on) { return default_on ? text != "false" : text == "true"; }

}  // namespace quorvane::storage
