#pragma once
// An invoice line of a quantity and a price, for tables of amounts.
#include <optional>
#include <string>

#include "records/document_records.hpp"

namespace quorvane::testing {

inline records::InvoiceLine priced_line(std::string quantity, std::string price,
                                        records::VatTreatment vat = records::VatTreatment::standard,
                                        std::optional<std::string> discount = std::nullopt) {
    records::InvoiceLine line;
    line.line_nr = 1;
    line.description = "x";
    line.quantity = std::move(quantity);
    line.unit_price = std::move(price);
    line.vat = vat;
    line.discount_pct = std::move(discount);
    return line;
}

}  // namespace quorvane::testing
