/*
 * Looks up the relation id mapped to an outside reference and, when there is none, creates the
 * relation and then its mapping on the caller's connection.
 */
#include "integration/mapped_relation.hpp"

#include "common/dates.hpp"
#include "common/try.hpp"
#include "references/service.hpp"
#include "relations/service.hpp"

namespace quorvane::integration {

http::ApiResult<std::string> mapped_relation_in(storage::Connection& conn, const std::string& company_id,
                                                const std::string& external_ref, const records::Relation& relation) {
    QV_TRY(const auto mapped,
           references::find_external_ref(conn, company_id, references::entity_types::relation, external_ref));
    if (mapped) return *mapped;
    // Creation comes first because the mapping needs the new id; a failure returns here, before a
    // mapping is written.
    QV_TRY(auto id, relations::create_relation_in(conn, relation));
    QV_CHECK(references::insert_external_ref(conn, company_id, references::entity_types::relation, external_ref, id,
                                             now_time_text()));
    return id;
}

}  // namespace quorvane::integration
