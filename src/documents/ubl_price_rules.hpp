#pragma once
// The price of a UBL invoice line (cbc:PriceAmount): the net price of one unit
// (discount applied, VAT taken out of an inclusive price), with as many places as
// it takes for quantity x price, rounded half-even to cents as line amounts are,
// to give the line's net amount (cbc:LineExtensionAmount), and never fewer than 2.
//
//   12 x 18.75 less 10 %, net 202.50:       16.875 (the exact price; 16.88 gives 202.56)
//   3 x 10.00 including 21 % VAT, net 24.79: 8.263  (24.79 / 3 to three places)
//   10 x 100.00, net 1000.00:                100.00 (a price that multiplies out at cents stays)
//
//   auto price = ubl_line_price(line, invoice.prices_include_vat, quantity, amounts.net);
#include <expected>

#include "common/decimal.hpp"
#include "invoicing/error_rules.hpp"
#include "records/document_records.hpp"

namespace quorvane::documents {

// The price of an item line whose quantity and net amount are given (as the line
// computes them), the first of these that multiplies out:
//   - the net unit price rounded to cents, as the line computes one unit;
//   - the exact net unit price, when it has at most six places;
//   - the net amount divided by the quantity, rounded to the fewest places from 2 up.
// The last always multiplies out below the amount limit for quantities of up to
// 12 whole digits and 4 decimals; where none does (a quantity beyond that, whose
// products at the places needed outgrow a decimal), the price to cents. A quantity
// of 0 keeps the price to cents. The sign is the line's: a negative price stays
// negative.
// A field of the line that does not read is the error, as for its amounts.
std::expected<Decimal, invoicing::InvoiceError> ubl_line_price(const records::InvoiceLine& line,
                                                               bool prices_include_vat, const Decimal& quantity,
                                                               const Decimal& net_amount);

}  // namespace quorvane::documents
