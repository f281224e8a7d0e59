#pragma once
// The UblDocument of an invoice, from records already read: the supplier from the
// company's name and settings, the customer from the relation, one UblLine per
// item line and the VAT breakdown, all amounts from the invoicing computation.
//
//   if (!has_item_lines(invoice)) ...                        // "error.invoice.ubl_no_lines"
//   auto doc = ubl_document(invoice, ubl_supplier(name, settings), ubl_customer(relation),
//                           payment_term_days_of(term_setting));
//   if (doc) xml = write_ubl_invoice(*doc);
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/dates.hpp"
#include "documents/document_rules.hpp"
#include "documents/ubl_xml_rules.hpp"
#include "invoicing/error_rules.hpp"
#include "records/document_records.hpp"
#include "records/relation_records.hpp"

namespace quorvane::documents {

// The supplier's settings as stored: the letterhead's five and the KvK number.
struct UblSupplierSettings {
    LetterheadSettings letterhead;
    std::string kvk;
};

// The supplier: the company's name ("Mijn bedrijf" without row), country "NL",
// every setting only when not blank; a `company_postcode_city` that starts with
// a Dutch postcode ("1234 AB" or "1234AB", then white space and a city) is split
// into postal zone and city, any other text is the city whole.
UblParty ubl_supplier(const std::optional<std::string>& company_name, const UblSupplierSettings& settings);

// The customer from the relation (none when it does not exist): country "NL"
// when blank, the optional fields only when not blank.
std::optional<UblParty> ubl_customer(const std::optional<records::Relation>& relation);

// "HUR", "DAY", "KMT", "KGM" for the hour, day, km and kg words (trimmed, ASCII
// letters lower-cased); "C62" for anything else, no unit included.
std::string ubl_unit_code(const std::optional<std::string>& unit);

// The date as "%Y-%m-%d"; none for none.
std::optional<std::string> optional_date_text(const std::optional<Date>& date);

// The days of the `payment_term_days` setting: a whole number of at least 0
// (blanks around it and a "+" allowed); anything else gives 30.
std::int64_t payment_term_days_of(std::string_view setting);

// Whether the invoice has a line that is not a text line (a UBL invoice needs one).
bool has_item_lines(const records::Invoice& invoice);

// The whole document; the first line whose amounts cannot be computed is the error.
// An invoice without a due date that asks for payment states the payment term
// of `payment_term_days` days instead.
std::expected<UblDocument, invoicing::InvoiceError> ubl_document(const records::Invoice& invoice, UblParty supplier,
                                                                 std::optional<UblParty> customer,
                                                                 std::int64_t payment_term_days);

}  // namespace quorvane::documents
