/*
 * Resolves an outside reference to a record id, running the caller's maker and storing the mapping
 * when none is found. mapped_relation_in takes the same path with a maker that creates a relation,
 * and drops the created flag.
 */
#include "integration/mapped_entity.hpp"

#include "common/dates.hpp"
#include "common/try.hpp"
#include "references/service.hpp"
#include "relations/service.hpp"

namespace quorvane::integration {

http::ApiResult<Mapped> mapped_entity_in(storage::Connection& conn, const std::string& company_id,
                                         std::string_view entity_type, const std::string& external_ref,
                                         const EntityMaker& make) {
    QV_TRY(auto mapped, references::find_external_ref(conn, company_id, entity_type, external_ref));
    if (mapped) return Mapped{std::move(*mapped), false};
    // The maker runs before the insert because the mapping stores its id; when it fails, the
    // insert is not reached. Undoing a record whose mapping then fails is left to the caller's
    // transaction.
    QV_TRY(auto id, make(conn));
    QV_CHECK(references::insert_external_ref(conn, company_id, entity_type, external_ref, id, now_time_text()));
    return Mapped{std::move(id), true};
}

http::ApiResult<std::string> mapped_relation_in(storage::Connection& conn, const std::string& company_id,
                                                const std::string& external_ref, const records::Relation& relation) {
    const EntityMaker create = [&](storage::Connection& c) { return relations::create_relation(c, relation); };
    QV_TRY(auto mapped, mapped_entity_in(conn, company_id, references::entity_types::relation, external_ref, create));
    return std::move(mapped.id);
}

}  // namespace quorvane::integration
