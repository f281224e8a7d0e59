#pragma once
// The two CSV exports: facturen.csv (every numbered document with its amounts,
// paid and open) and relaties.csv (every relation). UTF-8 without byte-order
// mark, a fixed Dutch header line, comma-separated, LF after every line; a field
// is quoted only when it holds a comma, a double quote or a line feed.
//
//   auto file = invoices_csv(documents, paid, names);   // or the first bad line's error
#include <expected>
#include <string>
#include <vector>

#include "invoicing/error_rules.hpp"
#include "records/document_records.hpp"
#include "records/relation_records.hpp"
#include "reports/report_rules.hpp"
#include "reports/row_rules.hpp"

namespace quorvane::reports {

// Numbered documents of every kind by issue date (ties keep the list order),
// their amounts as computed, without a sign for credit notes.
std::expected<std::string, invoicing::InvoiceError> invoices_csv(std::vector<records::Invoice> documents,
                                                                 const PaidAmounts& paid, const RelationNames& names);

// One line per relation in the order given.
std::string relations_csv(const std::vector<records::Relation>& relations);

}  // namespace quorvane::reports
