/*
 * Keeps the link between an outside system's reference and the entity booked for it, one row per
 * link in external_refs, and looks it up in either direction. The functions taking a Connection do
 * the SQL and can join a caller's transaction; the Pool overloads run the same functions as a pool
 * job. A failed statement comes back as the error, apart from a lookup that finds nothing.
 */
#include "integration/external_ref_store.hpp"

#include "storage/pool.hpp"

namespace quorvane::integration {

storage::Result<std::optional<std::string>> find_external_ref(storage::Connection& conn, std::string_view company_id,
                                                     std::string_view entity_type, std::string_view external_ref) {
    auto row = conn.fetch_optional(
        "SELECT entity_id FROM external_refs WHERE company_id = ?1 AND entity_type = ?2 AND external_ref = ?3",
        {company_id, entity_type, external_ref});
    if (!row) return std::unexpected(row.error());
    // The query succeeded but matched no row: a value holding an empty optional, so callers must
    // test both layers.
    if (!*row) return std::optional<std::string>{};
    return std::optional<std::string>{(*row)->text(0)};
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<storage::Result<std::optional<std::string>>> find_external_ref(storage::Pool& pool, std::string company_id,
                                                                             std::string entity_type,
                                                                             std::string external_ref) {
    // The by-value parameters live in this coroutine's frame, which stays suspended until the job
    // has answered, so the references remain valid.
    co_return co_await pool.run(
        [&](storage::Connection& conn) { return find_external_ref(conn, company_id, entity_type, external_ref); });
}

storage::Result<void> insert_external_ref(storage::Connection& conn, std::string_view company_id, std::string_view entity_type,
                                 std::string_view external_ref, std::string_view entity_id,
                                 std::string_view created_at) {
    // OR IGNORE skips a row that breaks a uniqueness rule of the table and still reports success,
    // so success does not prove that this entity_id is the one stored.
    auto done = conn.execute(
        "INSERT OR IGNORE INTO external_refs (company_id, entity_type, external_ref, entity_id, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        {company_id, entity_type, external_ref, entity_id, created_at});
    if (!done) return std::unexpected(done.error());
    return {};
}

boost::asio::awaitable<storage::Result<void>> insert_external_ref(storage::Pool& pool, std::string company_id, std::string entity_type,
                                                         std::string external_ref, std::string entity_id,
                                                         std::string created_at) {
    co_return co_await pool.run([&](storage::Connection& conn) {
        return insert_external_ref(conn, company_id, entity_type, external_ref, entity_id, created_at);
    });
}

storage::Result<std::optional<std::string>> find_entity_external_ref(storage::Connection& conn, std::string_view company_id,
                                                            std::string_view entity_type, std::string_view entity_id) {
    // Without an ORDER BY, an entity with several references yields an unspecified one of them.
    auto row = conn.fetch_optional(
        "SELECT external_ref FROM external_refs WHERE company_id = ?1 AND entity_type = ?2 AND entity_id = ?3 LIMIT 1",
        {company_id, entity_type, entity_id});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::string>{};
    return (*row)->opt_text(0);
}

}  // namespace quorvane::integration
