/*
 * Turns stored invoice, relation and company records into the values a document is drawn or
 * generated from, without any I/O. The letterhead is composed first and moved into the context,
 * which adds the recipient and the totals. That context then feeds the built-in PDF's input, while
 * the engine's JSON takes the totals, name, address and IBAN as separate arguments. Amounts that
 * cannot be computed are returned as an InvoiceError, and no partly filled result leaves these
 * functions.
 */
#include "documents/document_rules.hpp"

#include "common/dates.hpp"
#include "common/white_space.hpp"
#include "documents/layout_rules.hpp"
#include "invoicing/amount_rules.hpp"

namespace quorvane::documents {

using invoicing::InvoiceError;
using records::Invoice;

CompanyLetterhead company_letterhead(const std::optional<std::string>& stored_name,
                                     const LetterheadSettings& settings) {
    CompanyLetterhead letterhead;
    // Only a missing row gives the placeholder; a stored name is used as it is, even when it is
    // empty.
    letterhead.name = stored_name ? *stored_name : "Mijn bedrijf";
    // The order of these calls is the order in which the lines are printed under the name.
    push_labeled_line(letterhead.lines, "", settings.address);
    push_labeled_line(letterhead.lines, "", settings.postcode_city);
    push_labeled_line(letterhead.lines, "BTW: ", settings.vat);
    push_labeled_line(letterhead.lines, "IBAN: ", settings.iban);
    push_labeled_line(letterhead.lines, "", settings.email);
    return letterhead;
}

std::expected<DocumentContext, InvoiceError> document_context(CompanyLetterhead letterhead,
                                                              std::string_view iban_setting,
                                                              const std::optional<records::Relation>& relation,
                                                              const Invoice& invoice) {
    DocumentContext context;
    context.letterhead = std::move(letterhead);
    // This copy keeps the setting exactly as stored and without a label, apart from the "IBAN: "
    // line of the letterhead. A blank setting leaves it unset.
    if (!is_blank(iban_setting)) context.iban = std::string(iban_setting);
    if (relation) {
        context.recipient_name = relation->name;
        push_labeled_line(context.recipient_lines, "", relation->street);
        // Joining first and trimming afterwards removes the stray space when one half is missing:
        // an empty postal code with "Utrecht" gives "Utrecht", and two empty halves give an empty
        // place.
        const std::string place(trim_white_space(relation->postal_code + " " + relation->city));
        push_labeled_line(context.recipient_lines, "", place);
        if (relation->tax_ident) push_labeled_line(context.recipient_lines, "BTW: ", *relation->tax_ident);
        // The one-line address is built from street and place only, without the VAT number. "Dam
        // 1" and "1012 JS Amsterdam" become "Dam 1, 1012 JS Amsterdam"; with one part there is no
        // comma, and with none the address stays unset.
        const auto parts = collect_nonblank_lines({relation->street, place});
        if (!parts.empty()) {
            std::string address = parts.front();
            for (std::size_t i = 1; i < parts.size(); ++i) address += ", " + parts[i];
            context.recipient_address = std::move(address);
        }
        context.lang = relation->lang;
    } else {
        context.recipient_name = invoice.relation_id;
    }
    auto totals = invoicing::compute_totals(invoice.lines, invoice.prices_include_vat);
    if (!totals) return std::unexpected(totals.error());
    context.totals = std::move(*totals);
    return context;
}

std::expected<InvoicePdfInput, InvoiceError> invoice_pdf_input(const Invoice& invoice, const DocumentContext& context) {
    InvoicePdfInput input;
    for (const auto& line : invoice.lines) {
        auto amounts = invoicing::line_net_amount(line, invoice.prices_include_vat);
        if (!amounts) return std::unexpected(amounts.error());
        PdfLine row;
        row.description = line.description;
        row.quantity = line.quantity;
        row.vat_label = vat_rate_label(line.vat);
        row.unit = line.unit;
        row.unit_price = invoicing::decimal_or_zero(line.unit_price);
        row.is_text = line.line_type == records::LineType::text;
        // A text row carries a zero amount only to fill the field; draw_line prints nothing but
        // the description for such a row.
        row.amount = row.is_text ? Decimal::zero() : amounts->net;
        input.lines.push_back(std::move(row));
    }
    input.number = number_or_concept(invoice.number);
    input.issue_date = format_date(invoice.issue_date);
    if (invoice.due_date) input.due_date = format_date(*invoice.due_date);
    input.reference = invoice.reference;
    input.currency = invoice.currency;
    input.company_name = context.letterhead.name;
    input.company_lines = context.letterhead.lines;
    input.recipient_name = context.recipient_name;
    input.recipient_lines = context.recipient_lines;
    // The totals are taken from the context and not added up from the rows above, so the context
    // must have been built from this same invoice.
    input.net = context.totals.net;
    input.vat = context.totals.vat;
    input.gross = context.totals.gross;
    input.lang = context.lang;
    input.kind = invoice.kind;
    return input;
}

std::expected<nlohmann::json, InvoiceError> nodl_document_data(const Invoice& invoice, const records::Totals& totals,
                                                               std::string_view recipient_name,
                                                               const std::optional<std::string>& address,
                                                               const std::optional<std::string>& iban) {
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& line : invoice.lines) {
        // A text line has no amounts in the engine's data, so it is finished before the
        // computation and cannot cause an error here.
        if (line.line_type == records::LineType::text) {
            lines.push_back({{"type", "tekst"}, {"omschrijving", line.description}});
            continue;
        }
        auto amounts = invoicing::line_net_amount(line, invoice.prices_include_vat);
        if (!amounts) return std::unexpected(amounts.error());
        // Quantity and unit price are passed on as the invoice holds them, while "bedrag" is the
        // computed net amount. With prices including 21% VAT, 2 at 121 gives a "stukprijs" of 121
        // beside a net amount of 200.
        lines.push_back({{"type", "regel"},
                         {"omschrijving", line.description},
                         {"aantal", line.quantity},
                         {"stukprijs", line.unit_price},
                         {"bedrag", amounts->net.to_string()}});
    }
    nlohmann::json data = nlohmann::json::object();
    data["factuurnummer"] = number_or_concept(invoice.number);
    data["klant"] = std::string(recipient_name);
    data["datum"] = format_date(invoice.issue_date);
    // Every status other than paid is reported as "open".
    data["status"] = invoice.status == records::InvoiceStatus::paid ? "betaald" : "open";
    data["subtotaal"] = totals.net.to_string();
    data["btw"] = totals.vat.to_string();
    data["totaal"] = totals.gross.to_string();
    data["regels"] = std::move(lines);
    // The optional keys are left out instead of being set to null, so a reader of the data must
    // allow for their absence. Blank text counts as absent; other text is copied untrimmed.
    if (address && !is_blank(*address)) data["adres"] = *address;
    if (invoice.due_date) data["vervaldatum"] = format_date(*invoice.due_date);
    if (iban && !is_blank(*iban)) data["iban"] = *iban;
    if (invoice.notes && !is_blank(*invoice.notes)) data["opmerking"] = *invoice.notes;
    return data;
}

}  // namespace quorvane::documents
