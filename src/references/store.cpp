// The statements on table `external_refs` (which internal record an outside
// system's id was made into): the operations of references/service.hpp.
#include <fmt/format.h>

#include "common/try.hpp"
#include "references/service.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::references {
namespace {

using storage::Connection;
using storage::Result;

constexpr std::string_view external_ref_columns = "company_id, entity_type, external_ref, entity_id, created_at";

// A row of table `external_refs`.
struct ExternalRef {
    std::string company_id;
    std::string entity_type;
    std::string external_ref;
    std::string entity_id;
    std::string created_at;
};

Result<ExternalRef> external_ref_from_row(const storage::Row& row) {
    storage::RowReader read(row, "external_refs");
    ExternalRef ref;
    ref.company_id = read.text("company_id");
    ref.entity_type = read.text("entity_type");
    ref.external_ref = read.text("external_ref");
    ref.entity_id = read.text("entity_id");
    ref.created_at = read.text("created_at");
    QV_CHECK(read.status());
    return ref;
}

// The first row that `sql` selects by company (?1), entity type (?2) and `value` (?3).
Result<std::optional<ExternalRef>> first_ref(Connection& conn, std::string_view sql, std::string_view company_id,
                                             std::string_view entity_type, std::string_view value) {
    QV_TRY(const auto row, conn.fetch_optional(sql, {company_id, entity_type, value}));
    if (!row) return std::nullopt;
    return external_ref_from_row(*row);
}

}  // namespace

Result<std::optional<std::string>> find_external_ref(Connection& conn, std::string_view company_id,
                                                     std::string_view entity_type, std::string_view external_ref) {
    static const std::string sql =
        fmt::format("SELECT {} FROM external_refs WHERE company_id = ?1 AND entity_type = ?2 AND external_ref = ?3",
                    external_ref_columns);
    QV_TRY(const auto ref, first_ref(conn, sql, company_id, entity_type, external_ref));
    if (!ref) return std::nullopt;
    return ref->entity_id;
}

Result<std::optional<std::string>> find_entity_external_ref(Connection& conn, std::string_view company_id,
                                                            std::string_view entity_type, std::string_view entity_id) {
    static const std::string sql = fmt::format(
        "SELECT {} FROM external_refs WHERE company_id = ?1 AND entity_type = ?2 AND entity_id = ?3 LIMIT 1",
        external_ref_columns);
    QV_TRY(const auto ref, first_ref(conn, sql, company_id, entity_type, entity_id));
    if (!ref) return std::nullopt;
    return ref->external_ref;
}

Result<void> insert_external_ref(Connection& conn, std::string_view company_id, std::string_view entity_type,
                                 std::string_view external_ref, std::string_view entity_id,
                                 std::string_view created_at) {
    static const std::string insert =
        fmt::format("INSERT OR IGNORE INTO external_refs ({}) VALUES (?1, ?2, ?3, ?4, ?5)", external_ref_columns);
    QV_CHECK(conn.execute(insert, {company_id, entity_type, external_ref, entity_id, created_at}));
    return {};
}

}  // namespace quorvane::references
