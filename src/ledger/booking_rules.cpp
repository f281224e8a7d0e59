/*
 * Turns an invoice and its relation into the booking document, writes that as JSON, and reads the
 * reply back into a result. Nothing here does network or database work; the client calls these
 * functions around its own request. Totals are computed before the document is put together, so an
 * invoice whose amounts fail yields an error and no partial document.
 */
#include "ledger/booking_rules.hpp"

#include "common/white_space.hpp"
#include "discovery/contract_json_rules.hpp"
#include "invoicing/amount_rules.hpp"
#include "records/json_reader.hpp"
#include "records/json_writer.hpp"

namespace quorvane::ledger {
namespace {

// A text with something besides white space is sent as stored; a blank one as null.
std::optional<std::string> non_blank(const std::string& text) {
    if (is_blank(text)) return std::nullopt;
    return text;
}
// An absent text and a blank one both end as null. The dereferenced value is a plain string, so
// this calls the overload above and not itself.
std::optional<std::string> non_blank(const std::optional<std::string>& text) {
    return text ? non_blank(*text) : std::nullopt;
}

BookingCustomer booking_customer(const records::Invoice& invoice, const std::optional<records::Relation>& relation) {
    if (!relation) {
        // The other members stay empty, so the address as a whole is null here. A known relation
        // always gets an address object, even when each part of it is null.
        BookingCustomer unknown;
        unknown.name = invoice.relation_id;
        return unknown;
    }
    return BookingCustomer{
        .external_id = relation->id,
        .name = relation->name,
        .vat_number = non_blank(relation->tax_ident),
        .address = BookingAddress{.line1 = non_blank(relation->street),
                                  .line2 = std::nullopt,
                                  .postal_code = non_blank(relation->postal_code),
                                  .city = non_blank(relation->city)},
        .email = non_blank(relation->email),
        .country = non_blank(relation->country),
    };
}

// One booking line per invoice line, same order: description, quantity, unit
// and unit price as stored (before any discount), the VAT treatment's name.
std::vector<BookingLine> booking_lines(const std::vector<records::InvoiceLine>& lines) {
    std::vector<BookingLine> out;
    out.reserve(lines.size());
    // The hint is set to none explicitly, and nothing is computed per line; only the totals carry
    // calculated amounts.
    for (const auto& line : lines)
        out.push_back(BookingLine{.description = line.description,
                                  .quantity = line.quantity,
                                  .unit = line.unit,
                                  .unit_price = line.unit_price,
                                  .vat = line.vat,
                                  .revenue_hint = std::nullopt});
    return out;
}

}  // namespace

std::expected<BookingDocument, invoicing::InvoiceError> booking_document(const records::Invoice& invoice,
                                                                         const std::optional<records::Relation>& relation) {
    auto totals = invoicing::compute_totals(invoice.lines, invoice.prices_include_vat);
    if (!totals) return std::unexpected(totals.error());
    // An invoice that has no number yet is given an empty text, because that member is required
    // and cannot be null. Notes and reference skip the blank test that the customer's texts go
    // through.
    return BookingDocument{
        .contract = discovery::contract_version_text(discovery::zolv_connect_version),
        .source = "quorvane",
        .external_id = invoice.id,
        .invoice_number = invoice.number.value_or(""),
        .issue_date = invoice.issue_date,
        .due_date = invoice.due_date,
        .currency = invoice.currency,
        .customer = booking_customer(invoice, relation),
        .lines = booking_lines(invoice.lines),
        .totals = BookingTotals{totals->net, totals->vat, totals->gross},
        .notes = invoice.notes,
        .reference = invoice.reference,
    };
}

std::string booking_document_text(const BookingDocument& document) {
    return records::to_json_text(discovery::declared_json(document));
}

std::optional<BookResult> read_book_result(std::string_view body) {
    // The reader's own error is dropped: a caller learns only that the body was no result, and has
    // to supply its own reason.
    auto result = records::read_json_value<BookResult>(body, records::TrailingBytes::refused);
    if (!result) return std::nullopt;
    return std::move(*result);
}

// "base//" with "/api/v1/health" gives "base/api/v1/health". No slash is added, so the path must
// bring its own.
std::string ledger_address(std::string_view ledger_url, std::string_view path) {
    while (ledger_url.ends_with('/')) ledger_url.remove_suffix(1);
    return std::string(ledger_url) + std::string(path);
}

}  // namespace quorvane::ledger
