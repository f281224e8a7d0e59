#pragma once
// What other areas ask of the integration API's records: external references,
// and the configured integrations (list_integrations, integration_store.hpp).
#include <optional>
#include <string>
#include <string_view>

#include "integration/integration_store.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::integration {

// Entity types of the external-reference mapping.
namespace entity_types {
inline constexpr std::string_view relation = "relation";
inline constexpr std::string_view document = "document";
inline constexpr std::string_view catalog = "catalog";
inline constexpr std::string_view mollie_payment = "mollie_payment";
inline constexpr std::string_view stripe_charge = "stripe_charge";
}  // namespace entity_types

// The external reference under which an entity (entity_types::document, ...) of
// the company was pushed; none when it came in another way.
storage::Result<std::optional<std::string>> find_entity_external_ref(storage::Connection& conn,
                                                                     std::string_view company_id,
                                                                     std::string_view entity_type,
                                                                     std::string_view entity_id);

}  // namespace quorvane::integration
