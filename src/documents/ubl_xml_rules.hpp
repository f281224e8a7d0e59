#pragma once
// The UBL 2.1 Invoice text (EN 16931, Dutch NLCIUS customization, Peppol billing
// profile) written from ready records, line by line from fixed templates.
//
//   UblDocument doc{.id = "2025-0001", .issue_date = "2025-03-01", .currency = "EUR", ...};
//   std::string xml = write_ubl_invoice(doc);   // UTF-8, LF line ends, ends with "</Invoice>\n"
//
// Every text goes through xml_escape; every amount and percent is written with
// exactly two decimals (half-even), a point and no grouping; a line's price with
// at least two and as many as it has.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"

namespace quorvane::documents {

struct UblParty {
    std::string name;
    std::string country;
    std::optional<std::string> vat_id;
    std::optional<std::string> registration_id;  // KvK number, schemeID 0106
    std::optional<std::string> street;
    std::optional<std::string> city;
    std::optional<std::string> postal_zone;
    std::optional<std::string> email;
    std::optional<std::string> iban;  // only the supplier's is written (payment means)
};

struct UblLine {
    std::string id;
    std::string name;
    std::string quantity;
    std::string unit_code;
    std::string tax_category;
    Decimal net_amount;
    Decimal percent;
    Decimal net_unit_price;  // cbc:PriceAmount: after discount, without VAT; written by ubl_price
};

struct UblTaxSubtotal {
    std::string tax_category;
    Decimal taxable_amount;
    Decimal tax_amount;
    Decimal percent;
    std::optional<std::string> exemption_reason;  // cbc:TaxExemptionReason
};

struct UblDocument {
    std::string id;
    std::string issue_date;
    std::string currency;
    std::string buyer_reference;
    UblParty supplier;
    std::vector<UblLine> lines;
    std::vector<UblTaxSubtotal> tax_subtotals;
    std::optional<std::string> due_date;
    std::optional<std::string> note;
    // The cbc:Note of cac:PaymentTerms: when to pay an invoice without a due date.
    std::optional<std::string> payment_terms = std::nullopt;
    std::optional<UblParty> customer;  // none: "Onbekende afnemer" in the supplier's country
    Decimal tax_total;
    Decimal line_total;
    Decimal payable_total;
    int type_code = 380;
};

// The whole XML document. Never fails.
std::string write_ubl_invoice(const UblDocument& document);

// Appends one cac:Party block at an indent of four blanks.
void write_ubl_party(std::string& out, const UblParty& party);

// "&", "<", ">", '"' and "'" as entities; characters XML 1.0 cannot hold (control
// characters other than tab, LF and CR, U+FFFE, U+FFFF, broken UTF-8) dropped;
// everything else copied.
std::string xml_escape(std::string_view text);

// Rounded half-even to 2 places and written with exactly two decimals: "21.00", "-5.00".
std::string ubl_amount(const Decimal& value);

// A price: as ubl_amount when it has at most 2 places ("250.00"), otherwise every
// place it has, unrounded ("16.875").
std::string ubl_price(const Decimal& value);

}  // namespace quorvane::documents
