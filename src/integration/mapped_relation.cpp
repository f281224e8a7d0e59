#include "integration/mapped_relation.hpp"

#include "common/dates.hpp"
#include "common/try.hpp"
#include "integration/external_ref_store.hpp"
#include "relations/service.hpp"

namespace quorvane::integration {

http::ApiResult<std::string> mapped_relation_in(storage::Connection& conn, const std::string& company_id,
                                                const std::string& external_ref, const records::Relation& relation) {
    QV_TRY(const auto mapped, find_external_ref(conn, company_id, entity_types::relation, external_ref));
    if (mapped) return *mapped;
    QV_TRY(auto id, relations::create_relation_in(conn, relation));
    QV_CHECK(insert_external_ref(conn, company_id, entity_types::relation, external_ref, id, now_time_text()));
    return id;
}

}  // namespace quorvane::integration
