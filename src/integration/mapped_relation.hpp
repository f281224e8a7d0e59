#pragma once
// The relation an outside reference stands for, made the first time it is met:
// the mapping is looked up and, when missing, the relation created and mapped
// on the caller's connection, inside the transaction it holds.
//
//   QV_TRY(auto id, mapped_relation_in(conn, company, "pos-register-1", register_relation(company, "1")));
#include <string>

#include "http/api_error.hpp"
#include "records/relation_records.hpp"
#include "storage/connection.hpp"

namespace quorvane::integration {

// The relation mapped to `external_ref`; none mapped: `relation` is created and
// mapped. A mapped relation is neither read nor changed.
http::ApiResult<std::string> mapped_relation_in(storage::Connection& conn, const std::string& company_id,
                                                const std::string& external_ref, const records::Relation& relation);

}  // namespace quorvane::integration
