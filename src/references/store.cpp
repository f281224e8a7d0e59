// The statements on table `external_refs` (which internal record an outside
// system's id was made into): the operations of references/service.hpp.
#include <fmt/format.h>

#include "common/try.hpp"
#include "references/service.hpp"
#include "storage/stored_record.hpp"

namespace quorvane::references {
namespace {

// A row of table `external_refs`.
struct ExternalRef {
    // insert_external_ref fills these members by position, and as they are all strings the
    // compiler would not notice two of them swapped. Keep the order here and there the same.
    std::string company_id;
    std::string entity_type;
    std::string external_ref;
    std::string entity_id;
    std::string created_at;
};

}  // namespace
}  // namespace quorvane::references

// Has to stand before the first use of the storage helpers with ExternalRef, since a template may
// not be specialised after it has been instantiated for that type.
template <>
struct quorvane::storage::Stored<quorvane::references::ExternalRef> {
    using T = references::ExternalRef;
    static constexpr std::string_view table = "external_refs";
    // The first three columns form the key. The entity id is not part of it, so one entity may
    // carry several external references.
    static constexpr std::size_t keys = 3;
    static constexpr auto columns = std::tuple{
        column("company_id", &T::company_id),     column("entity_type", &T::entity_type),
        column("external_ref", &T::external_ref), column("entity_id", &T::entity_id),
        column("created_at", &T::created_at),
    };
};

namespace quorvane::references {
namespace {

using storage::Connection;
using storage::Result;

}  // namespace

Result<std::optional<std::string>> find_external_ref(Connection& conn, std::string_view company_id,
                                                     std::string_view entity_type, std::string_view external_ref) {
    static const std::string sql =
        fmt::format("SELECT {} FROM external_refs WHERE company_id = ?1 AND entity_type = ?2 AND external_ref = ?3",
                    storage::column_list<ExternalRef>());
    QV_TRY(const auto ref, storage::read_row<ExternalRef>(conn, sql, {company_id, entity_type, external_ref}));
    // None means that no row matched; a failed query has already returned its error through
    // QV_TRY.
    if (!ref) return std::nullopt;
    return ref->entity_id;
}

Result<std::optional<std::string>> find_entity_external_ref(Connection& conn, std::string_view company_id,
                                                            std::string_view entity_type, std::string_view entity_id) {
    // No order is asked for, so when "shop-17" and "shop-18" both name one entity, the database
    // decides which of them comes back.
    static const std::string sql = fmt::format(
        "SELECT {} FROM external_refs WHERE company_id = ?1 AND entity_type = ?2 AND entity_id = ?3 LIMIT 1",
        storage::column_list<ExternalRef>());
    QV_TRY(const auto ref, storage::read_row<ExternalRef>(conn, sql, {company_id, entity_type, entity_id}));
    if (!ref) return std::nullopt;
    return ref->external_ref;
}

Result<void> insert_external_ref(Connection& conn, std::string_view company_id, std::string_view entity_type,
                                 std::string_view external_ref, std::string_view entity_id,
                                 std::string_view created_at) {
    // Keeps the first mapping: if "shop-17" already names "000001", inserting it with "000002"
    // changes nothing and raises no error. The row count is not passed on, so both cases answer
    // alike.
    static const std::string insert = storage::insert_sql<ExternalRef>({}, "INSERT OR IGNORE");
    const ExternalRef ref{std::string(company_id), std::string(entity_type), std::string(external_ref),
                          std::string(entity_id), std::string(created_at)};
    QV_CHECK(conn.execute(insert, storage::params_of(ref)));
    return {};
}

}  // namespace quorvane::references
