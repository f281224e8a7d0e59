// The booking document (declared member order, nulls always written) and the
// strict reading of Palomesh's answer.
#include "ledger/booking_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/invoice_line.hpp"

namespace quorvane::ledger {
namespace {

// Every line gets the same description, so tests vary only what affects the amounts or the VAT.
records::InvoiceLine line(std::string quantity, std::string price,
                          records::VatTreatment vat = records::VatTreatment::standard) {
    auto out = testing::priced_line(std::move(quantity), std::move(price), vat);
    out.description = "Werk";
    return out;
}

// A sent invoice with one line of 1 x 100 at the standard rate: net 100, VAT 21, gross 121. Tests
// change single fields of it.
records::Invoice invoice() {
    records::Invoice out;
    out.company_id = "c";
    out.id = "inv-1";
    out.number = "2025-0007";
    out.relation_id = "000001";
    out.issue_date = parse_date("2025-01-10").value();
    out.currency = "EUR";
    out.status = records::InvoiceStatus::sent;
    out.lines = {line("1", "100")};
    return out;
}

// The id equals the relation_id of invoice(), and the address fields are left unset.
records::Relation relation() {
    records::Relation out;
    out.company_id = "c";
    out.id = "000001";
    out.name = "Klant";
    out.country = "NL";
    return out;
}

// Folds any failure into the word "error", so a document that cannot be built fails the text
// comparison; which error it was is checked in a test of its own.
std::string text_of(const records::Invoice& doc, const std::optional<records::Relation>& customer) {
    auto document = booking_document(doc, customer);
    return document ? booking_document_text(*document) : "error";
}

// Blank values are not treated alike: an empty email and a postal code of spaces become null,
// while empty notes stay an empty string and the VAT number keeps its outer spaces.
TEST(BookingDocument, WritesEveryMemberInDeclaredOrder) {
    records::Invoice full = invoice();
    full.due_date = parse_date("2025-03-14").value();
    full.notes = "";
    full.reference = "PO \"7\"";
    auto item = line("2", "50", records::VatTreatment::reduced);
    item.unit = "uur";
    // The discount shows in the totals only: 2 x 50 = 100, less 10% is 90.0, VAT at 9% is 8.1,
    // gross 98.1. The line itself still states quantity 2 and unit price 50.
    item.discount_pct = "10";
    auto text_line = line("1", "0", records::VatTreatment::zero);
    // A text line is sent like the others and adds nothing to the totals, as its price is 0.
    text_line.line_type = records::LineType::text;
    full.lines = {item, text_line};
    records::Relation customer = relation();
    customer.street = "Dorpsstraat 1";
    customer.postal_code = "   ";
    customer.tax_ident = " NL001 ";
    customer.email = "";

    EXPECT_EQ(text_of(full, customer),
              R"({"contract":"1.0","source":"quorvane","external_id":"inv-1","invoice_number":"2025-0007",)"
              R"("issue_date":"2025-01-10","due_date":"2025-03-14","currency":"EUR",)"
              R"("customer":{"external_id":"000001","name":"Klant","vat_number":" NL001 ",)"
              R"("address":{"line1":"Dorpsstraat 1","line2":null,"postal_code":null,"city":null},)"
              R"("email":null,"country":"NL"},)"
              R"("lines":[{"description":"Werk","quantity":"2","unit":"uur","unit_price":"50","vat":"reduced","revenue_hint":null},)"
              R"({"description":"Werk","quantity":"1","unit":null,"unit_price":"0","vat":"zero","revenue_hint":null}],)"
              R"("totals":{"net":"90.0","vat":"8.1","gross":"98.1"},"notes":"","reference":"PO \"7\""})");
}

// With no relation the name falls back to the relation id, and external_id and the address as a
// whole are null. A missing invoice number is written as an empty string, not as null.
TEST(BookingDocument, NamesTheCustomerByTheRelationIdWhenTheRelationIsGone) {
    records::Invoice bare = invoice();
    bare.number.reset();
    EXPECT_EQ(text_of(bare, std::nullopt),
              R"({"contract":"1.0","source":"quorvane","external_id":"inv-1","invoice_number":"",)"
              R"("issue_date":"2025-01-10","due_date":null,"currency":"EUR",)"
              R"("customer":{"external_id":null,"name":"000001","vat_number":null,"address":null,"email":null,"country":null},)"
              R"("lines":[{"description":"Werk","quantity":"1","unit":null,"unit_price":"100","vat":"standard","revenue_hint":null}],)"
              R"("totals":{"net":"100","vat":"21","gross":"121"},"notes":null,"reference":null})");
    // A relation with an empty address still sends the address, all null.
    EXPECT_NE(text_of(bare, relation()).find(R"("address":{"line1":null,"line2":null,"postal_code":null,"city":null})"),
              std::string::npos);
}

TEST(BookingDocument, ALineThatDoesNotComputeGivesItsError) {
    records::Invoice broken = invoice();
    // The first line computes and the second does not: one bad line fails the whole document, so
    // no partial totals can go out.
    broken.lines = {line("1", "100"), line("twee", "1")};
    auto document = booking_document(broken, relation());
    ASSERT_FALSE(document);
    EXPECT_EQ(invoicing::error_key(document.error()), "error.invoice.invalid_quantity");
}

// Two shapes are accepted: an object with the three members in any order, where unknown members
// are ignored, and an array of exactly three values in the order reference, number, already
// booked. A missing, null, repeated or wrongly typed member makes the answer unreadable, as does
// anything but whitespace after the value.
TEST(ReadBookResult, TakesTheThreeMembersOrTheirArrayAndNothingElse) {
    struct Case {
        std::string body;
        std::optional<std::string> expected;  // "ref|number|already"
    };
    const std::vector<Case> cases = {
        {R"({"booking_ref":"B1","document_number":"D1","already_booked":false,"id":5})", "B1|D1|0"},
        {R"( {"already_booked":true,"document_number":"D","booking_ref":"B"} )"
         "\r\n\t",
         "B|D|1"},
        {R"(["B2","D2",true])", "B2|D2|1"},
        {R"({"booking_ref":"B","document_number":"D"})", std::nullopt},
        {R"({"booking_ref":"B","document_number":"D","already_booked":"true"})", std::nullopt},
        {R"({"booking_ref":null,"document_number":"D","already_booked":true})", std::nullopt},
        {R"({"booking_ref":"B","booking_ref":"C","document_number":"D","already_booked":true})", std::nullopt},
        {R"({"booking_ref":"B","document_number":"D","already_booked":true}{})", std::nullopt},
        {R"(["B","D"])", std::nullopt},
        {R"(["B","D",true,1])", std::nullopt},
        {"", std::nullopt},
        {"booked", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_book_result(c.body);
        std::optional<std::string> got;
        // The flag is written as 1 or 0, so the first case reads B1|D1|0.
        if (read) got = read->booking_ref + "|" + read->document_number + "|" + (read->already_booked ? "1" : "0");
        // Compares the optionals themselves, so a refused body matches only an expected nullopt.
        EXPECT_EQ(got, c.expected) << c.body;
    }
}

TEST(LedgerAddress, DropsEveryTrailingSlashAndNothingElse) {
    // The path brings its own leading slash, so all slashes at the end of the base go and exactly
    // one remains at the join.
    EXPECT_EQ(ledger_address("http://h:1///", booking_path), "http://h:1/api/v1/sales-invoices/book");
    // The leading space survives: this function does not trim, and a path inside the base is kept.
    EXPECT_EQ(ledger_address(" http://h/base", health_path), " http://h/base/api/v1/health");
}

}  // namespace
}  // namespace quorvane::ledger
