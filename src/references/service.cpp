/*
 * Looks up and records external references in two forms that end in the same store functions. The
 * Connection forms join whatever transaction the caller holds, while the Pool forms are coroutines
 * that run one statement as a job of their own.
 */
#include "references/service.hpp"

#include "references/store.hpp"
#include "storage/pool.hpp"

namespace quorvane::references {

using storage::Connection;
using storage::Result;

Result<std::optional<std::string>> find_external_ref(Connection& conn, std::string_view company_id,
                                                     std::string_view entity_type, std::string_view external_ref) {
    return select_entity_id(conn, company_id, entity_type, external_ref);
}

// The pool forms capture by reference: the parameters live in the coroutine frame
// until the job has answered (see storage/pool.hpp).
boost::asio::awaitable<Result<std::optional<std::string>>> find_external_ref(storage::Pool& pool,
                                                                             std::string company_id,
                                                                             std::string entity_type,
                                                                             std::string external_ref) {
    // The parameters are std::string by value because a string_view in the frame would still point
    // at the caller's text, which may be gone before the job runs.
    co_return co_await pool.read(
        [&](Connection& conn) { return select_entity_id(conn, company_id, entity_type, external_ref); });
}

Result<void> insert_external_ref(Connection& conn, std::string_view company_id, std::string_view entity_type,
                                 std::string_view external_ref, std::string_view entity_id,
                                 std::string_view created_at) {
    // Success does not mean this entity id was stored: when the key already had a mapping, a
    // caller that needs the winning id has to look it up.
    return insert_ref_row(conn, company_id, entity_type, external_ref, entity_id, created_at);
}

boost::asio::awaitable<Result<void>> insert_external_ref(storage::Pool& pool, std::string company_id,
                                                         std::string entity_type, std::string external_ref,
                                                         std::string entity_id, std::string created_at) {
    // The transaction covers this insert alone, so a look-up made earlier through the pool is not
    // part of it.
    co_return co_await pool.transaction([&](Connection& conn) {
        return insert_ref_row(conn, company_id, entity_type, external_ref, entity_id, created_at);
    });
}

Result<std::optional<std::string>> find_entity_external_ref(Connection& conn, std::string_view company_id,
                                                            std::string_view entity_type, std::string_view entity_id) {
    return select_external_ref(conn, company_id, entity_type, entity_id);
}

}  // namespace quorvane::references
