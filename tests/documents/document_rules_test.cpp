/*
 * Checks the rules that turn an invoice, its relation and the company settings into what a
 * renderer draws, without a server or database. Invoices are built in memory and passed through
 * document_context, whose names, address lines and totals then feed invoice_pdf_input and
 * nodl_document_data. Amounts are still text on the invoice lines, so a malformed quantity or
 * price comes back as an InvoiceError from the call that parses it. The last test covers the
 * built-in templates and the parsing of a company's own.
 */
#include "documents/document_rules.hpp"

#include <gtest/gtest.h>

#include "documents/template_rules.hpp"

namespace quorvane::documents {
namespace {

using records::DocKind;
using records::Invoice;
using records::InvoiceLine;
using records::LineType;

// Takes the amounts as raw text, so a test can hand in something unparsable and see which call
// rejects it. The line number stays 1 even when two items share an invoice.
InvoiceLine item(std::string quantity, std::string price) {
    InvoiceLine line;
    line.line_nr = 1;
    line.description = "Consultancy";
    line.quantity = std::move(quantity);
    line.unit_price = std::move(price);
    return line;
}

// No due date is set, which is why the engine data expected further down has no vervaldatum
// member.
Invoice invoice_with(std::vector<InvoiceLine> lines) {
    Invoice invoice;
    invoice.id = "inv-a";
    invoice.number = "2025-0001";
    invoice.relation_id = "R1";
    invoice.issue_date = parse_date("2025-03-01").value();
    invoice.currency = "EUR";
    invoice.lines = std::move(lines);
    return invoice;
}

TEST(CompanyLetterhead, FallsBackAndSkipsBlanks) {
    LetterheadSettings settings{" Kerkstraat 1 ", "1234 AB Utrecht", "   ", " NL91 ", ""};
    auto head = company_letterhead(std::nullopt, settings);
    EXPECT_EQ(head.name, "Mijn bedrijf");
    EXPECT_EQ(head.lines, (std::vector<std::string>{"Kerkstraat 1", "1234 AB Utrecht", "IBAN: NL91"}));
    // The fallback name stands in for an absent name; an empty one is kept as it is.
    EXPECT_EQ(company_letterhead(std::string(), {}).name, "");
    EXPECT_TRUE(company_letterhead(std::string("X"), {}).lines.empty());
}

TEST(DocumentContext, RecipientBlockAndMissingRelation) {
    records::Relation relation;
    relation.name = "Jansen";
    relation.street = "Dorpsstraat 1";
    relation.postal_code = "1234 AB";
    relation.city = "";
    relation.tax_ident = " NL2 ";
    relation.lang = records::DocLang::en;
    auto invoice = invoice_with({item("10", "100.00")});
    // Ten times 100.00 is 1000.00 net, and 21% VAT adds 210.00 to reach the gross of 1210.00
    // checked below.
    auto context = document_context({}, "  NL91  ", relation, invoice).value();
    // The IBAN keeps its blanks while the tax number is trimmed. An IBAN of blanks alone becomes
    // absent, as the second context shows.
    EXPECT_EQ(context.iban, "  NL91  ");
    EXPECT_EQ(context.recipient_lines, (std::vector<std::string>{"Dorpsstraat 1", "1234 AB", "BTW: NL2"}));
    EXPECT_EQ(context.recipient_address, "Dorpsstraat 1, 1234 AB");
    EXPECT_EQ(context.lang, records::DocLang::en);
    EXPECT_EQ(context.totals.gross.to_string(), "1210.00");

    auto missing = document_context({}, "   ", std::nullopt, invoice).value();
    // Without a relation the relation id serves as the recipient's name, and the language is
    // Dutch.
    EXPECT_EQ(missing.recipient_name, "R1");
    EXPECT_TRUE(missing.recipient_lines.empty());
    EXPECT_FALSE(missing.recipient_address);
    EXPECT_FALSE(missing.iban);
    EXPECT_EQ(missing.lang, records::DocLang::nl);

    EXPECT_EQ(document_context({}, "", std::nullopt, invoice_with({item("abc", "1")})).error(),
              invoicing::InvoiceError::invalid_quantity);
}

TEST(InvoicePdfInput, DraftTextLinesAndPrices) {
    // The amounts of a text line are not parsed, so junk there is no error and both come out as
    // zero.
    auto text = item("junk", "junk");
    text.line_type = LineType::text;
    auto invoice = invoice_with({item("2", "12.50"), text});
    invoice.number.reset();
    auto context = document_context({}, "", std::nullopt, invoice).value();
    auto input = invoice_pdf_input(invoice, context).value();
    EXPECT_EQ(input.number, "CONCEPT");
    EXPECT_EQ(input.issue_date, "2025-03-01");
    ASSERT_EQ(input.lines.size(), 2u);
    EXPECT_EQ(input.lines[0].amount.to_string(), "25.00");
    EXPECT_TRUE(input.lines[1].is_text);
    EXPECT_TRUE(input.lines[1].amount.is_zero());
    EXPECT_TRUE(input.lines[1].unit_price.is_zero());
}

TEST(NodlDocumentData, MembersAsSpecified) {
    auto text = item("x", "y");
    text.line_type = LineType::text;
    text.description = "Let op";
    auto invoice = invoice_with({item("2", "12.50"), text});
    invoice.notes = "   ";
    auto context = document_context({}, "", std::nullopt, invoice).value();
    auto data = nodl_document_data(invoice, context.totals, "Jansen", std::string("  "), std::nullopt).value();
    // Two times 12.50 is 25.00, 21% of that is 5.25, together 30.25. The blank notes and the blank
    // and absent optional arguments leave no member, and the text line carries just its type and
    // description.
    EXPECT_EQ(data.dump(),
              R"({"btw":"5.25","datum":"2025-03-01","factuurnummer":"2025-0001","klant":"Jansen","regels":[)"
              R"({"aantal":"2","bedrag":"25.00","omschrijving":"Consultancy","stukprijs":"12.50","type":"regel"},)"
              R"({"omschrijving":"Let op","type":"tekst"}],"status":"open","subtotaal":"25.00","totaal":"30.25"})");
    // The totals go in empty, so the price error has to come from this function's own conversion
    // of the lines.
    EXPECT_EQ(nodl_document_data(invoice_with({item("1", "abc")}), {}, "J", std::nullopt, std::nullopt).error(),
              invoicing::InvoiceError::invalid_price);
}

TEST(Templates, BuiltInTitlesAndCompanyTemplates) {
    EXPECT_EQ(builtin_document_template(DocKind::invoice)["meta"]["title"], "Factuur");
    EXPECT_EQ(builtin_document_template(DocKind::order)["meta"]["title"], "Offerte");
    EXPECT_EQ(builtin_document_template(DocKind::order), builtin_document_template(DocKind::quote));
    EXPECT_EQ(builtin_document_template(DocKind::credit_note)["body"][1]["children"][0]["text"], "Creditnotanummer ");
    EXPECT_EQ(builtin_dunning_template()["meta"]["title"], "Aanmaning");
    EXPECT_EQ(builtin_document_template(DocKind::invoice)["schema"]["constraints"][0]["require"],
              nlohmann::json::array({"betaaldatum"}));
    EXPECT_EQ(builtin_dunning_template()["meta"]["profile"]["schema_hash"]["value"].size(), 32u);
    EXPECT_EQ(template_asset_name(DocKind::credit_note), "credit_note_template");
    // A stored JSON null parses successfully to a null value, unlike text that is not JSON at all.
    const std::string null_text = "null";
    EXPECT_EQ(parse_company_template({reinterpret_cast<const std::uint8_t*>(null_text.data()), null_text.size()}),
              nlohmann::json());
    const std::string junk = "not json";
    EXPECT_FALSE(parse_company_template({reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()}));
}

}  // namespace
}  // namespace quorvane::documents
