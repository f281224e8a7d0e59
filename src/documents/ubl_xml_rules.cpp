/*
 * Prints a finished UblDocument as XML, line by line into a single string. write_ubl_invoice sets
 * the order of the sections, which the UBL schema fixes, and the helpers fill them in. Free texts
 * from the document pass through xml_escape once on their way out, and amounts through ubl_amount
 * or ubl_price, while put appends whatever it is given as it stands. No totals are computed here;
 * the figures are those of the document.
 */
#include "documents/ubl_xml_rules.hpp"

#include "common/utf8.hpp"
#include "common/white_space.hpp"

namespace quorvane::documents {
namespace {

// OASIS names the UBL 2.1 namespaces under one root.
#define QV_UBL_NAMESPACE(name) "urn:oasis:names:sp" "ecification:ubl:schema:xsd:" name
// Element names below are plain text with the cac and cbc prefixes, so both prefixes must be bound
// on this root tag.
constexpr std::string_view invoice_open = "<Invoice xmlns=\"" QV_UBL_NAMESPACE("Invoice-2") "\" "
                                          "xmlns:cac=\"" QV_UBL_NAMESPACE("CommonAggregateComponents-2") "\" "
                                          "xmlns:cbc=\"" QV_UBL_NAMESPACE("CommonBasicComponents-2") "\">";
#undef QV_UBL_NAMESPACE
constexpr std::string_view vat_scheme = "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>";

// The characters XML 1.0 allows. The others, such as NUL, have no escaped form either, so
// xml_escape drops them.
bool xml_allows(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           c >= 0x10000;
}

// One line: `indent` blanks, the parts in order, a line feed.
template <typename... Parts>
void put(std::string& out, int indent, const Parts&... parts) {
    // Nothing is escaped here, so a caller must escape a text from the document first. The indent
    // has to be 0 or more: a negative one would turn into a huge count in the cast.
    out.append(static_cast<std::size_t>(indent), ' ');
    (out.append(parts), ...);
    out.push_back('\n');
}

// <tag>escaped value</tag> on one line.
void element(std::string& out, int indent, std::string_view tag, std::string_view value) {
    // Takes the raw value: one that is already escaped would be escaped a second time, and its &
    // would show up as &amp;amp;.
    put(out, indent, "<", tag, ">", xml_escape(value), "</", tag, ">");
}

void optional_element(std::string& out, int indent, std::string_view tag, const std::optional<std::string>& value) {
    if (value && !value->empty()) element(out, indent, tag, *value);
}

// <tag currencyID="EUR">12.00</tag>, of a text already written (an amount, a
// price); `currency` is already escaped.
void amount_text(std::string& out, int indent, std::string_view tag, std::string_view currency, std::string_view text) {
    put(out, indent, "<", tag, " currencyID=\"", currency, "\">", text, "</", tag, ">");
}

void amount(std::string& out, int indent, std::string_view tag, std::string_view currency, const Decimal& value) {
    amount_text(out, indent, tag, currency, ubl_amount(value));
}

void write_payment_means(std::string& out, const UblDocument& doc) {
    // Without an account there is nothing to pay into, so the whole block is left out.
    // ubl_supplier has already made a blank account none, which is why only none is tested here.
    if (!doc.supplier.iban) return;
    put(out, 2, "<cac:PaymentMeans>");
    put(out, 4, "<cbc:PaymentMeansCode>30</cbc:PaymentMeansCode>");
    element(out, 4, "cbc:PaymentID", doc.id);
    put(out, 4, "<cac:PayeeFinancialAccount>");
    element(out, 6, "cbc:ID", *doc.supplier.iban);
    put(out, 4, "</cac:PayeeFinancialAccount>");
    put(out, 2, "</cac:PaymentMeans>");
}

// After the payment means, before the tax total: their place in the UBL 2.1 order.
void write_payment_terms(std::string& out, const UblDocument& doc) {
    if (!doc.payment_terms) return;
    put(out, 2, "<cac:PaymentTerms>");
    element(out, 4, "cbc:Note", *doc.payment_terms);
    put(out, 2, "</cac:PaymentTerms>");
}

void write_subtotal(std::string& out, const UblTaxSubtotal& subtotal, std::string_view currency) {
    put(out, 4, "<cac:TaxSubtotal>");
    amount(out, 6, "cbc:TaxableAmount", currency, subtotal.taxable_amount);
    amount(out, 6, "cbc:TaxAmount", currency, subtotal.tax_amount);
    put(out, 6, "<cac:TaxCategory>");
    element(out, 8, "cbc:ID", subtotal.tax_category);
    put(out, 8, "<cbc:Percent>", ubl_amount(subtotal.percent), "</cbc:Percent>");
    optional_element(out, 8, "cbc:TaxExemptionReason", subtotal.exemption_reason);
    put(out, 8, vat_scheme);
    put(out, 6, "</cac:TaxCategory>");
    put(out, 4, "</cac:TaxSubtotal>");
}

void write_totals(std::string& out, const UblDocument& doc, std::string_view currency) {
    put(out, 2, "<cac:TaxTotal>");
    amount(out, 4, "cbc:TaxAmount", currency, doc.tax_total);
    for (const auto& subtotal : doc.tax_subtotals) write_subtotal(out, subtotal, currency);
    put(out, 2, "</cac:TaxTotal>");
    put(out, 2, "<cac:LegalMonetaryTotal>");
    // The file states no allowances, charges or prepaid sums, so the line total is also the amount
    // before tax and the gross total is also what is payable: 100.00 net with 21.00 VAT gives
    // 100.00, 100.00, 121.00 and 121.00.
    amount(out, 4, "cbc:LineExtensionAmount", currency, doc.line_total);
    amount(out, 4, "cbc:TaxExclusiveAmount", currency, doc.line_total);
    amount(out, 4, "cbc:TaxInclusiveAmount", currency, doc.payable_total);
    amount(out, 4, "cbc:PayableAmount", currency, doc.payable_total);
    put(out, 2, "</cac:LegalMonetaryTotal>");
}

void write_line(std::string& out, const UblLine& line, std::string_view currency) {
    put(out, 2, "<cac:InvoiceLine>");
    element(out, 4, "cbc:ID", line.id);
    put(out, 4, "<cbc:InvoicedQuantity unitCode=\"", xml_escape(line.unit_code), "\">", xml_escape(line.quantity),
        "</cbc:InvoicedQuantity>");
    amount(out, 4, "cbc:LineExtensionAmount", currency, line.net_amount);
    put(out, 4, "<cac:Item>");
    // A blank description gets a fixed word, so the item still has a name. Both branches are
    // views, so the description is not copied.
    element(out, 6, "cbc:Name", is_blank(line.name) ? std::string_view("Regel") : std::string_view(line.name));
    put(out, 6, "<cac:ClassifiedTaxCategory>");
    element(out, 8, "cbc:ID", line.tax_category);
    put(out, 8, "<cbc:Percent>", ubl_amount(line.percent), "</cbc:Percent>");
    put(out, 8, vat_scheme);
    put(out, 6, "</cac:ClassifiedTaxCategory>");
    put(out, 4, "</cac:Item>");
    put(out, 4, "<cac:Price>");
    // Goes through ubl_price, as rounding 16.875 to cents here would undo the places chosen to
    // make quantity x price give the net amount.
    amount_text(out, 6, "cbc:PriceAmount", currency, ubl_price(line.net_unit_price));
    put(out, 4, "</cac:Price>");
    put(out, 2, "</cac:InvoiceLine>");
}

// The customer of an invoice whose relation no longer exists.
UblParty unknown_customer(const std::string& country) {
    // Nothing is known of this customer, so just a fixed name and the country passed in, the
    // supplier's, are set; write_ubl_party leaves out the fields that stay none.
    UblParty party;
    party.name = "Onbekende afnemer";
    party.country = country;
    return party;
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // Each pass takes seq.length bytes off the front, so the loop ends as long as that is at
        // least 1, for malformed bytes too.
        const auto seq = decode_utf8(text);
        const auto bytes = text.substr(0, seq.length);
        text.remove_prefix(seq.length);
        // Malformed bytes and forbidden characters are dropped without an error: an A, a byte 0x01
        // and a B come out as AB.
        if (!seq.valid || !xml_allows(seq.code_point)) continue;
        // The first byte is enough to choose by, since the five marks are single bytes in UTF-8
        // and longer characters start with a byte above 0x7F.
        switch (bytes.front()) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.append(bytes);
        }
    }
    return out;
}

std::string ubl_amount(const Decimal& value) {
    const Decimal rounded = value.round_dp(2);
    const auto two = rounded.rescale(2);
    // Padding comes after rounding, so 12 is written as 12.00. If the rescale gives no value, the
    // rounded number is written with the places it has.
    return two ? two->to_string() : rounded.to_string();
}

std::string ubl_price(const Decimal& value) {
    // Values of at most two places are padded, 10 becoming 10.00; a longer one such as 8.263 is
    // written in full, without rounding.
    if (value.scale() <= 2) return ubl_amount(value);
    return value.to_string();
}

// The elements follow the order of the UBL schema: endpoint, name, address, tax scheme, legal
// entity. Moving one would make the file invalid.
void write_ubl_party(std::string& out, const UblParty& party) {
    put(out, 4, "<cac:Party>");
    if (party.email && !party.email->empty())
        put(out, 6, "<cbc:EndpointID schemeID=\"EM\">", xml_escape(*party.email), "</cbc:EndpointID>");
    put(out, 6, "<cac:PartyName><cbc:Name>", xml_escape(party.name), "</cbc:Name></cac:PartyName>");
    put(out, 6, "<cac:PostalAddress>");
    optional_element(out, 8, "cbc:StreetName", party.street);
    optional_element(out, 8, "cbc:CityName", party.city);
    optional_element(out, 8, "cbc:PostalZone", party.postal_zone);
    put(out, 8, "<cac:Country><cbc:IdentificationCode>", xml_escape(party.country),
        "</cbc:IdentificationCode></cac:Country>");
    put(out, 6, "</cac:PostalAddress>");
    // The test stands around the whole block, so a party without a VAT id gets no tax scheme
    // either.
    if (party.vat_id && !party.vat_id->empty()) {
        put(out, 6, "<cac:PartyTaxScheme>");
        element(out, 8, "cbc:CompanyID", *party.vat_id);
        put(out, 8, vat_scheme);
        put(out, 6, "</cac:PartyTaxScheme>");
    }
    put(out, 6, "<cac:PartyLegalEntity>");
    element(out, 8, "cbc:RegistrationName", party.name);
    if (party.registration_id && !party.registration_id->empty())
        put(out, 8, "<cbc:CompanyID schemeID=\"0106\">", xml_escape(*party.registration_id), "</cbc:CompanyID>");
    put(out, 6, "</cac:PartyLegalEntity>");
    put(out, 4, "</cac:Party>");
}

std::string write_ubl_invoice(const UblDocument& doc) {
    std::string out;
    out.reserve(4096);
    // Escaped once for the whole file, because amount_text puts the currency into its attribute
    // just as it gets it.
    const std::string currency = xml_escape(doc.currency);
    put(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    put(out, 0, invoice_open);
    put(out, 2,
        "<cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:fdc:nen.nl:nlcius:v1.0</cbc:CustomizationID>");
    put(out, 2, "<cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</cbc:ProfileID>");
    element(out, 2, "cbc:ID", doc.id);
    element(out, 2, "cbc:IssueDate", doc.issue_date);
    if (doc.due_date) element(out, 2, "cbc:DueDate", *doc.due_date);
    put(out, 2, "<cbc:InvoiceTypeCode>", std::to_string(doc.type_code), "</cbc:InvoiceTypeCode>");
    optional_element(out, 2, "cbc:Note", doc.note);
    put(out, 2, "<cbc:DocumentCurrencyCode>", currency, "</cbc:DocumentCurrencyCode>");
    element(out, 2, "cbc:BuyerReference", doc.buyer_reference);
    put(out, 2, "<cac:AccountingSupplierParty>");
    write_ubl_party(out, doc.supplier);
    put(out, 2, "</cac:AccountingSupplierParty>");
    put(out, 2, "<cac:AccountingCustomerParty>");
    write_ubl_party(out, doc.customer ? *doc.customer : unknown_customer(doc.supplier.country));
    put(out, 2, "</cac:AccountingCustomerParty>");
    write_payment_means(out, doc);
    write_payment_terms(out, doc);
    write_totals(out, doc, currency);
    for (const auto& line : doc.lines) write_line(out, line, currency);
    put(out, 0, "</Invoice>");
    return out;
}

}  // namespace quorvane::documents
