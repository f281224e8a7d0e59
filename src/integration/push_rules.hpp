#pragma once
// How pushed bodies become records: the reference check every push starts
// with, the relation and catalogue item of a master-data push, and the
// customer, lines and document of a pushed sale.
//
//   QV_TRY(auto ref, pushed_reference(body.external_ref));   // trimmed; blank refused
//   auto relation = relation_from_body(company, "", body);
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/dates.hpp"
#include "integration/integration_records.hpp"
#include "records/document_records.hpp"
#include "records/relation_records.hpp"

namespace quorvane::integration {

// The pushed reference trimmed of white space; blank: "error.integration.external_ref_required".
std::expected<std::string, std::string_view> pushed_reference(std::string_view given);

// The relation a relation push writes under `id` (empty: a new one).
records::Relation relation_from_body(const std::string& company_id, std::string id, const records::RelationBody& body);

// The catalogue item a catalogue push writes under `id` (empty: a new one).
records::CatalogItem catalog_item_from_body(const std::string& company_id, std::string id,
                                            const records::CatalogBody& body);

// The relation an outside customer becomes: a new relation (records::new_relation)
// with the customer's name, address and identifiers, of `segment` when given
// ("consument" for a shop's customer).
records::Relation relation_from_customer(const std::string& company_id, const records::CustomerRef& customer,
                                         std::optional<std::string_view> segment = std::nullopt);

// Order when the sale's kind is exactly "order", else invoice.
records::DocKind sale_kind(const std::optional<std::string>& kind);

// The document line of the sale line at `position` (from 0).
records::InvoiceLine sale_line_to_invoice_line(std::size_t position, const records::LineBody& line);

// The draft of a pushed sale for `relation_id`: dated the issue date when it
// reads as a date (else `today`), due the due date when it reads (else none).
records::Invoice sale_document(const std::string& company_id, const records::SaleBody& body, std::string relation_id,
                               Date today);

}  // namespace quorvane::integration
