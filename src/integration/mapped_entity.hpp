#pragma once
// The internal record an outside reference stands for, made the first time the
// reference is met: the mapping (references/service.hpp) is looked up and, when
// it is missing, the record made and mapped on the caller's connection, inside
// the transaction it holds. Every push and import that keeps one record per
// outside reference goes through mapped_entity_in, so that concurrent pushes of
// one reference make one record.
//
//   QV_TRY(auto id, mapped_relation_in(conn, company, "pos-register-1", register_relation(company, "1")));
//   QV_TRY(auto mapped, mapped_entity_in(conn, company, entity_types::catalog, ref, make_item));
//   if (!mapped.created) ...   // known reference: nothing was written
#include <functional>
#include <string>
#include <string_view>

#include "http/api_error.hpp"
#include "records/relation_records.hpp"
#include "storage/connection.hpp"

namespace quorvane::integration {

// What a reference stands for, and whether it was made now.
struct Mapped {
    std::string id;
    bool created = false;  // false: the reference was mapped already and nothing was written
};

// Makes what a new reference stands for on the booking's connection and answers
// the id to map the reference to.
using EntityMaker = std::function<http::ApiResult<std::string>(storage::Connection&)>;

// The id mapped to `external_ref` under `entity_type`; none mapped: `make` is
// called and its id mapped now. A refusal of `make` maps nothing.
http::ApiResult<Mapped> mapped_entity_in(storage::Connection& conn, const std::string& company_id,
                                         std::string_view entity_type, const std::string& external_ref,
                                         const EntityMaker& make);

// The relation mapped to `external_ref`; none mapped: `relation` is created and
// mapped. A mapped relation is neither read nor changed.
http::ApiResult<std::string> mapped_relation_in(storage::Connection& conn, const std::string& company_id,
                                                const std::string& external_ref, const records::Relation& relation);

}  // namespace quorvane::integration
