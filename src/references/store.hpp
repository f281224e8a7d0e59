#pragma once
// Table `external_refs`: which internal record an outside system's id was made
// into. Every statement on the table is one of these functions; each runs on the
// connection the caller holds, so references/service.cpp decides what shares a
// transaction.
//
//   QV_TRY(auto entity_id, select_entity_id(conn, company, "relation", "shop-17"));
#include <optional>
#include <string>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::references {

// The entity id mapped to (company, entity type, `external_ref`), or none.
storage::Result<std::optional<std::string>> select_entity_id(storage::Connection& conn, std::string_view company_id,
                                                             std::string_view entity_type,
                                                             std::string_view external_ref);

// The external reference of the first row that maps to (company, entity type,
// `entity_id`), or none.
storage::Result<std::optional<std::string>> select_external_ref(storage::Connection& conn, std::string_view company_id,
                                                                std::string_view entity_type,
                                                                std::string_view entity_id);

// Inserts the row unless the key (company, entity type, external reference) has
// one already; the stored row then stays as it was.
storage::Result<void> insert_ref_row(storage::Connection& conn, std::string_view company_id,
                                     std::string_view entity_type, std::string_view external_ref,
                                     std::string_view entity_id, std::string_view created_at);

}  // namespace quorvane::references
