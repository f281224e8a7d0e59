#pragma once
// External references: the map from an outside system's id to the internal
// record an import made of it (a relation, a document, a booked payment ...),
// which keeps imports idempotent. The first mapping recorded for a (company,
// entity type, outside id) wins.
//
//   QV_TRY(auto entity_id, references::find_external_ref(conn, company, entity_types::relation, "shop-17"));
//   QV_CHECK(references::insert_external_ref(conn, company, entity_types::relation, "shop-17", id, now));
//
// The look-up and the insert are separate statements: two imports of one outside
// id at the same moment can both miss. Callers that must not create a second
// record run find, create and insert in one Pool::transaction; on its own each
// runs as one job of the pool (storage/operations.hpp).
#include <optional>
#include <string>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::references {

// Entity types of the mapping.
namespace entity_types {
inline constexpr std::string_view relation = "relation";
inline constexpr std::string_view document = "document";
inline constexpr std::string_view catalog = "catalog";
inline constexpr std::string_view mollie_payment = "mollie_payment";
inline constexpr std::string_view stripe_charge = "stripe_charge";
}  // namespace entity_types

// The internal id mapped to `external_ref`, or none.
storage::Result<std::optional<std::string>> find_external_ref(storage::Connection& conn, std::string_view company_id,
                                                              std::string_view entity_type,
                                                              std::string_view external_ref);

// Records the mapping; an existing mapping for the key is left as it was and the
// call still succeeds. `created_at` is the caller's RFC 3339 UTC time text.
storage::Result<void> insert_external_ref(storage::Connection& conn, std::string_view company_id,
                                          std::string_view entity_type, std::string_view external_ref,
                                          std::string_view entity_id, std::string_view created_at);

// The reverse look-up: the external reference under which an entity
// (entity_types::document, ...) of the company was pushed; none when it came in
// another way.
storage::Result<std::optional<std::string>> find_entity_external_ref(storage::Connection& conn,
                                                                     std::string_view company_id,
                                                                     std::string_view entity_type,
                                                                     std::string_view entity_id);

}  // namespace quorvane::references
