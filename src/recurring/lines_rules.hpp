#pragma once
// The lines of a recurring template as the text of column `lines_json`: a JSON
// array of InvoiceLine objects, compact, every member written (null when absent)
// in the order the record declares them:
//
//   [{"line_nr":1,"line_type":"item","description":"Hosting","quantity":"1","unit":null,
//     "unit_price":"100.00","vat":"standard","discount_pct":null,"catalog_item_id":null}]
//
// Amount texts are kept exactly as the client sent them. The reader is the
// record reader of the API (same required members and defaults, duplicates and
// wrong types refused) with nothing but blanks allowed after the array.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/document_records.hpp"
#include "records/read_error.hpp"

namespace quorvane::recurring {

std::string lines_to_json(const std::vector<records::InvoiceLine>& lines);

std::expected<std::vector<records::InvoiceLine>, records::ReadError> lines_from_json(std::string_view text);

}  // namespace quorvane::recurring
