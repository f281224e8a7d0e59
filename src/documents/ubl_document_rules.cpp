/*
 * Builds the data of a UBL invoice out of stored records, before any XML is written. ubl_supplier
 * and ubl_customer turn blank texts into none, so the writer can leave those fields out.
 * ubl_document takes the totals from compute_totals and walks the item lines: the net and VAT
 * amounts of a line feed both its UblLine and the subtotal of its tax category. The first
 * computation that fails ends the build with its error and no partial document.
 */
#include "documents/ubl_document_rules.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "common/ascii_case.hpp"
#include "common/white_space.hpp"
#include "documents/layout_rules.hpp"
#include "documents/ubl_price_rules.hpp"
#include "invoicing/amount_rules.hpp"
#include "invoicing/vat_rules.hpp"

namespace quorvane::documents {
namespace {

using records::InvoiceLine;
using records::VatTreatment;

// The text when it holds something besides white space, unchanged.
std::optional<std::string> unless_blank(std::string_view text) {
    if (is_blank(text)) return std::nullopt;
    return std::string(text);
}

// None and a blank text both end as none, so a caller can put value_or behind it for a fallback.
std::optional<std::string> unless_blank_or_none(const std::optional<std::string>& text) {
    return text ? unless_blank(std::string_view(*text)) : std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// "1234 AB Utrecht" as ("1234 AB", "Utrecht"); none when the text does not start
// with a Dutch postcode followed by white space and a city.
std::optional<std::pair<std::string, std::string>> split_dutch_postcode(std::string_view text) {
    // Six bytes is the shortest postcode, 1234AB, so the four digits and text[4] can be read
    // without a further check.
    if (text.size() < 6 || !std::all_of(text.begin(), text.begin() + 4, is_digit)) return std::nullopt;
    std::size_t at = 4;
    if (text[at] == ' ') ++at;
    // With the blank, the letters sit one place later and seven bytes are needed: "1234 A" passes
    // the first length check and is stopped here before text[6] is read.
    if (text.size() < at + 2 || !is_capital(text[at]) || !is_capital(text[at + 1])) return std::nullopt;
    const std::size_t end = at + 2;
    // White space must follow the letters at once: "1234 ABC" is no postcode, as its letters go
    // on. A postcode with no city after it gives none too, so the caller keeps that text whole.
    if (white_space_length(text.substr(end)) == 0) return std::nullopt;
    const auto city = trim_white_space(text.substr(end));
    if (city.empty()) return std::nullopt;
    return std::pair{std::string(text.substr(0, end)), std::string(city)};
}

// What a VAT treatment becomes in UBL terms. The code views a string literal, so it stays valid
// after tax_category returns; code and percent together are the key of a subtotal.
struct TaxCategory {
    std::string_view code;
    Decimal percent;
    std::optional<std::string> exemption_reason;
};

TaxCategory tax_category(VatTreatment treatment) {
    // A treatment for which vat_rate has no value counts as 0 percent. Standard and reduced share
    // the code S, so the percent alone keeps their subtotals apart.
    const Decimal percent = invoicing::vat_rate(treatment).value_or(Decimal::zero());
    switch (treatment) {
        case VatTreatment::standard:
        case VatTreatment::reduced:
            return {"S", percent, std::nullopt};
        case VatTreatment::zero:
            return {"Z", percent, std::nullopt};
        case VatTreatment::exempt:
            return {"E", percent, "Vrijgesteld van btw"};
        case VatTreatment::reverse:
            return {"AE", percent, "Btw verlegd"};
    }
    return {"S", percent, std::nullopt};
}

std::expected<UblLine, invoicing::InvoiceError> ubl_line(const InvoiceLine& line, const invoicing::LineAmounts& amounts,
                                                         const TaxCategory& category, bool prices_include_vat) {
    auto quantity = invoicing::parse_decimal_text(line.quantity, invoicing::InvoiceError::invalid_quantity);
    if (!quantity) return std::unexpected(quantity.error());
    // The price is sought while quantity and net amount still have their own signs, before the
    // flip below. For 2 x -5.00 it is -5.00, then written as -2 x 5.00; the net amount is -10.00
    // either way and needs no change.
    auto price = ubl_line_price(line, prices_include_vat, *quantity, amounts.net);
    if (!price) return std::unexpected(price.error());
    // A negative price (a discount line) is written as a positive price of a
    // negative quantity: UBL prices are never below zero.
    if (price->is_negative()) {
        *price = price->negated();
        *quantity = quantity->negated();
    }
    return UblLine{.id = std::to_string(line.line_nr),
                   .name = line.description,
                   .quantity = quantity->to_string(),
                   .unit_code = ubl_unit_code(line.unit),
                   .tax_category = std::string(category.code),
                   .net_amount = amounts.net,
                   .percent = category.percent,
                   .net_unit_price = *price};
}

// Adds the line's amounts to the subtotal of its category and percent, or opens one.
std::expected<void, invoicing::InvoiceError> add_to_subtotals(std::vector<UblTaxSubtotal>& subtotals,
                                                              const TaxCategory& category,
                                                              const invoicing::LineAmounts& amounts) {
    auto same = [&](const UblTaxSubtotal& s) {
        return s.tax_category == category.code && s.percent == category.percent;
    };
    const auto it = std::find_if(subtotals.begin(), subtotals.end(), same);
    if (it == subtotals.end()) {
        subtotals.push_back(
            {std::string(category.code), amounts.net, amounts.vat, category.percent, category.exemption_reason});
        return {};
    }
    // Both sums are made before either is stored, so an overflow in one leaves the subtotal as it
    // was. Net amounts of 100.00 and 50.00 in one category end as 150.00.
    auto taxable = it->taxable_amount.add(amounts.net);
    auto tax = it->tax_amount.add(amounts.vat);
    if (!taxable || !tax) return std::unexpected(invoicing::InvoiceError::out_of_range);
    it->taxable_amount = *taxable;
    it->tax_amount = *tax;
    return {};
}

constexpr std::int64_t default_payment_term_days = 30;

// Only an amount that asks for payment needs a term: a receiver must know by when.
std::optional<std::string> payment_terms(const std::optional<Date>& due_date, const Decimal& payable,
                                         std::int64_t days) {
    if (due_date || payable.is_zero() || payable.is_negative()) return std::nullopt;
    return "Betaling binnen " + std::to_string(days) + " dagen na factuurdatum.";
}

}  // namespace

UblParty ubl_supplier(const std::optional<std::string>& company_name, const UblSupplierSettings& settings) {
    const auto& s = settings.letterhead;
    UblParty party;
    party.name = company_name.value_or("Mijn bedrijf");
    party.country = "NL";
    party.vat_id = unless_blank(s.vat);
    party.registration_id = unless_blank(settings.kvk);
    party.street = unless_blank(s.address);
    party.city = unless_blank(s.postcode_city);
    party.email = unless_blank(s.email);
    party.iban = unless_blank(s.iban);
    // The whole text was set as the city above and is replaced only on a successful split: "1234
    // AB Utrecht" gives zone "1234 AB" and city "Utrecht", while "Utrecht" stays the city without
    // a zone.
    if (auto split = split_dutch_postcode(s.postcode_city)) {
        party.postal_zone = std::move(split->first);
        party.city = std::move(split->second);
    }
    return party;
}

std::optional<UblParty> ubl_customer(const std::optional<records::Relation>& relation) {
    if (!relation) return std::nullopt;
    return UblParty{.name = relation->name,
                    .country = unless_blank(relation->country).value_or("NL"),
                    .vat_id = unless_blank_or_none(relation->tax_ident),
                    .registration_id = unless_blank_or_none(relation->commerce_nr),
                    .street = unless_blank(relation->street),
                    .city = unless_blank(relation->city),
                    .postal_zone = unless_blank(relation->postal_code),
                    .email = unless_blank_or_none(relation->email),
                    .iban = std::nullopt};
}

std::string ubl_unit_code(const std::optional<std::string>& unit) {
    if (!unit) return "C62";
    // The word must equal a table entry after trimming and lower-casing: " Uren" gives HUR, while
    // "uren." matches nothing and falls through to C62.
    const std::string word = ascii_lower(trim_white_space(*unit));
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> codes{{
        {"u", "HUR"},
        {"uur", "HUR"},
        {"uren", "HUR"},
        {"hour", "HUR"},
        {"hours", "HUR"},
        {"dag", "DAY"},
        {"dagen", "DAY"},
        {"day", "DAY"},
        {"days", "DAY"},
        {"km", "KMT"},
        {"kg", "KGM"},
    }};
    for (const auto& [text, code] : codes)
        if (word == text) return std::string(code);
    return "C62";
}

std::optional<std::string> optional_date_text(const std::optional<Date>& date) {
    if (!date) return std::nullopt;
    return format_date(*date);
}

std::int64_t payment_term_days_of(std::string_view setting) {
    std::string_view number = trim_white_space(setting);
    // std::from_chars reads a minus but no plus, so one plus is taken off first. In "+-0" it is
    // left on, which makes the parse fail; without it "-0" would pass as 0 days.
    if (number.starts_with('+') && !number.starts_with("+-")) number.remove_prefix(1);
    std::int64_t days = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), days);
    // The parse must also use up the whole text: "14 dagen" stops at the blank and gives the
    // default, as do an empty text, a negative number and one too large for 64 bits.
    if (error != std::errc{} || end != number.data() + number.size() || days < 0) return default_payment_term_days;
    return days;
}

bool has_item_lines(const records::Invoice& invoice) {
    return std::any_of(invoice.lines.begin(), invoice.lines.end(),
                       [](const InvoiceLine& line) { return line.line_type != records::LineType::text; });
}

std::expected<UblDocument, invoicing::InvoiceError> ubl_document(const records::Invoice& invoice, UblParty supplier,
                                                                 std::optional<UblParty> customer,
                                                                 std::int64_t payment_term_days) {
    auto totals = invoicing::compute_totals(invoice.lines, invoice.prices_include_vat);
    if (!totals) return std::unexpected(totals.error());
    const std::string id = number_or_concept(invoice.number);
    UblDocument doc;
    doc.id = id;
    doc.issue_date = format_date(invoice.issue_date);
    doc.currency = invoice.currency;
    // The writer puts this element in every file, so a blank reference falls back to the
    // document's own id.
    doc.buyer_reference = unless_blank_or_none(invoice.reference).value_or(id);
    doc.supplier = std::move(supplier);
    doc.due_date = optional_date_text(invoice.due_date);
    doc.note = invoice.notes;
    doc.customer = std::move(customer);
    doc.tax_total = totals->vat;
    doc.line_total = totals->net;
    doc.payable_total = totals->gross;
    // Reads the payable total, so it has to come after that is set.
    doc.payment_terms = payment_terms(invoice.due_date, doc.payable_total, payment_term_days);
    for (const auto& line : invoice.lines) {
        // Text lines get no UblLine and no share in the subtotals. The others keep their own
        // line_nr as id, so with a text line at 2 the ids run 1, 3.
        if (line.line_type == records::LineType::text) continue;
        auto amounts = invoicing::line_net_amount(line, invoice.prices_include_vat);
        if (!amounts) return std::unexpected(amounts.error());
        const auto category = tax_category(line.vat);
        auto written = ubl_line(line, *amounts, category, invoice.prices_include_vat);
        if (!written) return std::unexpected(written.error());
        doc.lines.push_back(std::move(*written));
        if (auto added = add_to_subtotals(doc.tax_subtotals, category, *amounts); !added)
            return std::unexpected(added.error());
    }
    return doc;
}

}  // namespace quorvane::documents
