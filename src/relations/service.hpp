#pragma once
// What other areas ask of relations.
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::relations {

// Whether the company has a relation with this id; on the caller's connection, so
// that the check and the write that depends on it share one transaction.
storage::Result<bool> relation_exists(storage::Connection& conn, std::string_view company_id, std::string_view id);

}  // namespace quorvane::relations
