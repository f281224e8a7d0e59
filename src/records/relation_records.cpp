/*
 * Fills a blank customer record. The two default functions also sit in the member table, so a
 * relation read from JSON without those members gets the same values.
 */
#include "records/relation_records.hpp"

#include <utility>

#include "records/json_reader.hpp"

namespace quorvane::records {

std::string default_country() { return "NL"; }

std::string default_segment() { return "zakelijk"; }

Relation new_relation(std::string company_id) {
    Relation relation;
    relation.company_id = std::move(company_id);
    relation.lang = DocLang::nl;
    relation.country = default_country();
    relation.segment = default_segment();
    return relation;
}

}  // namespace quorvane::records
