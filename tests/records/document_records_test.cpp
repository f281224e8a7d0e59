/*
 * Checks how invoices, invoice lines, preview bodies and totals are read from JSON text and
 * written back to it. Reading goes through read_json_text, which gives either the record or an
 * error with a status and a text, and the tests pin down both, including the line, column and
 * member path. Records are accepted as objects or as arrays whose elements follow a fixed member
 * order, so several tests cut an array short to find which position is reported. Writing goes
 * through to_json and to_json_text, and one test joins the two directions by reading back what was
 * written.
 */
#include "records/document_records.hpp"
#include "records/json_reader.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/json_writer.hpp"
#include "support/refusal_table.hpp"
#include "support/sample_values.hpp"

namespace quorvane::records {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

Date date(int y, unsigned m, unsigned d) { return Date{y, m, d}; }

using quorvane::testing::dec;

// The first n elements of an array form, as JSON text.
std::string array_of(const std::vector<std::string_view>& elements, std::size_t n) {
    // With n of 0 the result is "[]". The comma is put before every element but the first, so none
    // trails. n must not exceed the number of elements, because the indexing below is unchecked.
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        out += elements[i];
    }
    return out + "]";
}

// Leaves unit, discount and catalog item absent and the line type at its default of item, so the
// result equals a line read from an array that ends after the VAT treatment.
InvoiceLine item_line(std::int64_t nr, std::string quantity, std::string price) {
    InvoiceLine line;
    line.line_nr = nr;
    line.description = "Work";
    line.quantity = std::move(quantity);
    line.unit_price = std::move(price);
    line.vat = VatTreatment::standard;
    return line;
}

TEST(InvoiceReading, FullObjectWithLinesInBothForms) {
    // The first line is an object and the second an array, to show that one list may mix the two
    // forms. The issue date "2024-3-5" is written without leading zeros and must read as 5 March,
    // the same date as "2024-03-05".
    const auto invoice = read_json_text<Invoice>(
        R"({"company_id":"c1","id":"d1","kind":"quote","number":"2024-0001","source_id":"s1",)"
        R"("relation_id":"r1","issue_date":"2024-3-5","due_date":"2024-04-04","currency":"USD",)"
        R"("reference":"PO 7","notes":"n","status":"sent","prices_include_vat":true,"lines":[)"
        R"({"line_nr":1,"line_type":"text","description":"Heading","quantity":"0","unit":"h",)"
        R"("unit_price":"0","vat":"zero","discount_pct":"5","catalog_item_id":"ci1"},)"
        R"([2,"item","Work","1.5",null,"10.00","standard"]]})");
    ASSERT_TRUE(invoice.has_value()) << invoice.error().text;

    Invoice expected;
    expected.company_id = "c1";
    expected.id = "d1";
    expected.kind = DocKind::quote;
    expected.number = "2024-0001";
    expected.source_id = "s1";
    expected.relation_id = "r1";
    expected.issue_date = date(2024, 3, 5);
    expected.due_date = date(2024, 4, 4);
    expected.currency = "USD";
    expected.reference = "PO 7";
    expected.notes = "n";
    expected.status = InvoiceStatus::sent;
    expected.prices_include_vat = true;
    // The values follow the member order of InvoiceLine, which puts quantity before unit and unit
    // before unit_price. Swapping two of the texts would still compile and would only show up as a
    // failed comparison.
    InvoiceLine heading{1, LineType::text, "Heading", "0", "h", "0", VatTreatment::zero, "5", "ci1"};
    expected.lines = {heading, item_line(2, "1.5", "10.00")};
    EXPECT_EQ(*invoice, expected);
}

TEST(InvoiceReading, MinimalObjectTakesTheDefaults) {
    // The three members given here are the required ones; leaving out any of them is a refusal,
    // while the others fall back to a default or stay absent.
    const auto invoice = read_json_text<Invoice>(R"({"relation_id":"r","issue_date":"2024-03-05","lines":[]})");
    ASSERT_TRUE(invoice.has_value()) << invoice.error().text;
    EXPECT_EQ(invoice->company_id, "");
    EXPECT_EQ(invoice->id, "");
    EXPECT_EQ(invoice->kind, DocKind::invoice);
    EXPECT_EQ(invoice->currency, "EUR");
    EXPECT_EQ(invoice->status, InvoiceStatus::draft);
    EXPECT_FALSE(invoice->prices_include_vat);
    EXPECT_FALSE(invoice->number || invoice->source_id || invoice->due_date || invoice->reference || invoice->notes);
    EXPECT_TRUE(invoice->lines.empty());
}

TEST(InvoiceReading, LineAmountsAreTextsKeptUnchanged) {
    // The reader does not judge amounts: " 2 " keeps its blanks, and "abc" and "1_0" pass because
    // they are strings. The repeated negative line number and the empty description are accepted
    // as well, so code that needs real numbers or unique line numbers has to check for itself.
    const auto invoice = read_json_text<Invoice>(
        R"({"relation_id":"r","issue_date":"2024-03-05","lines":[)"
        R"({"line_nr":-3,"description":"","quantity":" 2 ","unit_price":"abc","vat":"exempt","discount_pct":null},)"
        R"({"line_nr":-3,"description":"b","quantity":"1_0","unit_price":"1e3","vat":"reverse"}]})");
    ASSERT_TRUE(invoice.has_value()) << invoice.error().text;
    ASSERT_EQ(invoice->lines.size(), 2u);
    EXPECT_EQ(invoice->lines[0].quantity, " 2 ");
    EXPECT_EQ(invoice->lines[0].unit_price, "abc");
    EXPECT_EQ(invoice->lines[0].line_type, LineType::item);
    EXPECT_FALSE(invoice->lines[0].discount_pct.has_value());
    EXPECT_EQ(invoice->lines[1].quantity, "1_0");
    EXPECT_EQ(invoice->lines[1].unit_price, "1e3");
}

TEST(InvoiceReading, RefusalsNameTheMemberAndPosition) {
    // Columns count from 1. In the first row the digit 5 is the 23rd character, and a bad scalar
    // is reported at its last character. A missing field is reported at the closing brace, so
    // {"lines":[]} gives column 12. A null for an enumeration is different: it is refused at its
    // first character, column 9, and with status 400 instead of 422. The duplicate number is
    // refused at its second key, although the first value was null.
    const Refusal cases[] = {
        {R"({"lines":[{"quantity":5}]})", 422,
         "lines[0].quantity: invalid type: integer `5`, expected a string at line 1 column 23"},
        {R"({"lines":[]})", 422, "missing field `relation_id` at line 1 column 12"},
        {R"({"relation_id":"r","issue_date":"2024-03-05"})", 422, "missing field `lines` at line 1 column 45"},
        {R"({"kind":null})", 400, "kind: expected value at line 1 column 9"},
        {R"({"kind":"bill"})", 422,
         "kind: unknown variant `bill`, expected one of `invoice`, `quote`, `order`, `credit_note` at line 1 column 14"},
        {R"({"status":"Draft"})", 422,
         "status: unknown variant `Draft`, expected one of `draft`, `sent`, `partially_paid`, `paid`, `overdue`, "
         "`cancelled`, `accepted`, `rejected`, `expired` at line 1 column 17"},
        {R"({"currency":null})", 422, "currency: invalid type: null, expected a string at line 1 column 16"},
        {R"({"lines":null})", 422, "lines: invalid type: null, expected a sequence at line 1 column 13"},
        {R"({"prices_include_vat":"true"})", 422,
         "prices_include_vat: invalid type: string \"true\", expected a boolean at line 1 column 28"},
        {R"({"number":null,"number":"1"})", 422, "duplicate field `number` at line 1 column 23"},
        {R"({"issue_date":"2024-02-30"})", 422, "issue_date: input is out of range at line 1 column 26"},
        {R"({"issue_date":20240305})", 422,
         "issue_date: invalid type: integer `20240305`, expected a formatted date string at line 1 column 22"},
        {R"({"relation_id":"r","issue_date":"2024-03-05","lines":[[1,"item","a","1"]]})", 422,
         "lines[0]: invalid length 5, expected struct InvoiceLine with 9 elements at line 1 column 72"},
        {R"({"lines":[{"line_nr":1.5}]})", 422,
         "lines[0].line_nr: invalid type: floating point `1.5`, expected i64 at line 1 column 24"},
        {R"({"lines":[{"line_nr":"1"}]})", 422,
         "lines[0].line_nr: invalid type: string \"1\", expected i64 at line 1 column 24"},
        {R"({"lines":[{"vat":21}]})", 400, "lines[0].vat: expected value at line 1 column 18"},
        {R"({"lines":["x"]})", 422,
         "lines[0]: invalid type: string \"x\", expected struct InvoiceLine at line 1 column 13"},
        {R"("invoice")", 422, "invalid type: string \"invoice\", expected struct Invoice at line 1 column 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto invoice = read_json_text<Invoice>(c.body);
        // A fatal check, because reading the error of a successful result below would be
        // undefined; it also ends the table at the first body that is wrongly accepted.
        ASSERT_FALSE(invoice.has_value());
        EXPECT_EQ(invoice.error().status(), c.status);
        EXPECT_EQ(invoice.error().text, std::string(c.status == 400 ? p400 : p422) + std::string(c.text));
    }
}

TEST(InvoiceReading, LineMissingVatInSecondLineNamesThatLine) {
    const auto invoice = read_json_text<Invoice>(
        R"({"relation_id":"r","issue_date":"2024-03-05","lines":[)"
        R"({"line_nr":1,"description":"a","quantity":"1","unit_price":"1","vat":"standard"},)"
        R"({"line_nr":2,"description":"b","quantity":"1","unit_price":"1"}]})");
    ASSERT_FALSE(invoice.has_value());
    // Only the start of the text is compared, up to the line number, so the row need not spell out
    // a column. The index is counted from 0, which makes the second line lines[1].
    EXPECT_THAT(invoice.error().text, StartsWith(std::string(p422) + "lines[1]: missing field `vat` at line 1"));
}

TEST(InvoiceReading, ArrayFormNamesTheFirstMissingRequiredPosition) {
    // One element per member in array order, plus a fifteenth that belongs to no member. Positions
    // 5, 6 and 13 (relation, issue date and lines) are the required ones.
    const std::vector<std::string_view> elements = {
        R"("c")", R"("d")", R"("invoice")", "null", "null", R"("r")", R"("2024-03-05")",
        "null", R"("EUR")", "null", "null", R"("draft")", "false", "[]", "1"};
    const struct {
        std::size_t given;
        // The reported length is the position of the first required member that has no element,
        // not the number given. With 3 elements, positions 3 and 4 may be absent, so 5 is named;
        // with 7, positions 7 to 12 may be absent and 13 is named.
        std::size_t named;
    } short_arrays[] = {{0, 5}, {3, 5}, {5, 5}, {6, 6}, {7, 13}, {13, 13}};
    for (const auto& c : short_arrays) {
        SCOPED_TRACE(c.given);
        const auto invoice = read_json_text<Invoice>(array_of(elements, c.given));
        ASSERT_FALSE(invoice.has_value());
        EXPECT_THAT(invoice.error().text, StartsWith(std::string(p422) + "invalid length " + std::to_string(c.named) +
                                                     ", expected struct Invoice with 14 elements at line 1"));
    }
    const auto full = read_json_text<Invoice>(array_of(elements, 14));
    ASSERT_TRUE(full.has_value()) << full.error().text;
    EXPECT_EQ(full->company_id, "c");
    EXPECT_EQ(full->relation_id, "r");
    // An element too many is a fault in the JSON text, status 400, whereas too few is a fault in
    // the data, status 422.
    const auto surplus = read_json_text<Invoice>(array_of(elements, 15));
    ASSERT_FALSE(surplus.has_value());
    EXPECT_THAT(surplus.error().text, StartsWith(std::string(p400) + "trailing characters"));
}

TEST(InvoiceLineReading, ArrayFormMayEndAfterVat) {
    // In array order: number, type, description, quantity, unit, price, VAT, discount and catalog
    // item, then one surplus element. Type, unit, discount and catalog item may be left out.
    const std::vector<std::string_view> elements = {
        "1", R"("item")", R"("Work")", R"("2")", "null", R"("10.00")", R"("standard")", R"("5")", R"("ci")", "0"};
    const struct {
        std::size_t given;
        // With 1 element the type at position 1 has a default, so position 2 is named; with 4 the
        // unit at position 4 is passed over and 5 is named.
        std::size_t named;
    } short_arrays[] = {{0, 0}, {1, 2}, {2, 2}, {3, 3}, {4, 5}, {5, 5}, {6, 6}};
    for (const auto& c : short_arrays) {
        SCOPED_TRACE(c.given);
        // The line is wrapped in the array form of a preview body, whose positions are the VAT
        // flag and then the lines. The path therefore reads [1][0], with positions where the
        // object form would give member names.
        const auto body = read_json_text<PreviewBody>("[false,[" + array_of(elements, c.given) + "]]");
        ASSERT_FALSE(body.has_value());
        EXPECT_THAT(body.error().text, StartsWith(std::string(p422) + "[1][0]: invalid length " +
                                                  std::to_string(c.named) +
                                                  ", expected struct InvoiceLine with 9 elements at line 1"));
    }
    // Seven elements reach the VAT treatment, the last required member, so this is the shortest
    // array that is accepted.
    const auto seven = read_json_text<PreviewBody>("[false,[" + array_of(elements, 7) + "]]");
    ASSERT_TRUE(seven.has_value()) << seven.error().text;
    EXPECT_EQ(seven->lines.at(0), item_line(1, "2", "10.00"));

    const auto nine = read_json_text<PreviewBody>("[false,[" + array_of(elements, 9) + "]]");
    ASSERT_TRUE(nine.has_value()) << nine.error().text;
    EXPECT_EQ(nine->lines.at(0).discount_pct, "5");
    EXPECT_EQ(nine->lines.at(0).catalog_item_id, "ci");

    const auto ten = read_json_text<PreviewBody>("[false,[" + array_of(elements, 10) + "]]");
    ASSERT_FALSE(ten.has_value());
    EXPECT_THAT(ten.error().text, StartsWith(std::string(p400) + "[1][0]: trailing characters"));
}

TEST(PreviewBodyReading, EmptyObjectAndEmptyArrayGiveNoLines) {
    // Both members have defaults, so even an array with no elements is complete, unlike the array
    // form of an invoice.
    for (std::string_view body : {"{}", "[]"}) {
        SCOPED_TRACE(body);
        const auto preview = read_json_text<PreviewBody>(body);
        ASSERT_TRUE(preview.has_value()) << preview.error().text;
        EXPECT_FALSE(preview->prices_include_vat);
        EXPECT_TRUE(preview->lines.empty());
    }
    const auto flag_only = read_json_text<PreviewBody>("[true]");
    ASSERT_TRUE(flag_only.has_value()) << flag_only.error().text;
    EXPECT_TRUE(flag_only->prices_include_vat);

    // A default covers a member that is left out, not one that is given as null.
    const auto null_lines = read_json_text<PreviewBody>(R"({"lines":null})");
    ASSERT_FALSE(null_lines.has_value());
    EXPECT_EQ(null_lines.error().status(), 422);
}

TEST(InvoiceWriting, AbsentOptionalsAreNullAndMembersSorted) {
    Invoice invoice;
    invoice.relation_id = "r";
    invoice.issue_date = date(2024, 3, 5);
    invoice.currency = "EUR";
    // The expected text has its members in alphabetical order, not in the order in which Invoice
    // declares them. Absent optionals are written as null instead of being dropped, so a consumer
    // finds the same set of members in every invoice.
    EXPECT_EQ(to_json_text(to_json(invoice)),
              R"({"company_id":"","currency":"EUR","due_date":null,"id":"","issue_date":"2024-03-05",)"
              R"("kind":"invoice","lines":[],"notes":null,"number":null,"prices_include_vat":false,)"
              R"("reference":null,"relation_id":"r","source_id":null,"status":"draft"})");
}

TEST(InvoiceWriting, LinesKeepListOrderAndAmountTexts) {
    Invoice invoice;
    invoice.company_id = "default";
    invoice.id = "d1";
    invoice.kind = DocKind::credit_note;
    invoice.number = "CN-1";
    invoice.source_id = "d0";
    invoice.relation_id = "000001";
    invoice.issue_date = date(2024, 3, 5);
    invoice.due_date = date(2024, 4, 4);
    invoice.currency = "EUR";
    invoice.reference = "R";
    invoice.notes = "N";
    invoice.status = InvoiceStatus::partially_paid;
    invoice.prices_include_vat = true;
    InvoiceLine second = item_line(1, "2", "10.00");
    second.description = "a";
    second.unit = "h";
    second.discount_pct = "2.50";
    second.catalog_item_id = "c9";
    invoice.lines = {item_line(7, " 1.0 ", "x"), second};
    EXPECT_EQ(to_json_text(to_json(invoice)),
              R"({"company_id":"default","currency":"EUR","due_date":"2024-04-04","id":"d1",)"
              R"("issue_date":"2024-03-05","kind":"credit_note","lines":[)"
              R"({"catalog_item_id":null,"description":"Work","discount_pct":null,"line_nr":7,"line_type":"item",)"
              R"("quantity":" 1.0 ","unit":null,"unit_price":"x","vat":"standard"},)"
              R"({"catalog_item_id":"c9","description":"a","discount_pct":"2.50","line_nr":1,"line_type":"item",)"
              R"("quantity":"2","unit":"h","unit_price":"10.00","vat":"standard"}],)"
              R"("notes":"N","number":"CN-1","prices_include_vat":true,"reference":"R","relation_id":"000001",)"
              R"("source_id":"d0","status":"partially_paid"})");
}

TEST(InvoiceWriting, WrittenTextReadsBackAsTheSameDocument) {
    // The values are ones a careless writer or reader would alter: a lower-case currency, a
    // negative line number, empty amounts, and notes with a newline, quotes and a backslash that
    // need escaping.
    Invoice invoice;
    invoice.company_id = "c";
    invoice.id = "d";
    invoice.kind = DocKind::order;
    invoice.relation_id = "r";
    invoice.issue_date = date(2024, 12, 31);
    invoice.currency = "eur";
    invoice.notes = "line\nbreak \"quoted\" \\ /";
    invoice.status = InvoiceStatus::expired;
    InvoiceLine text{-1, LineType::text, "Heading", "", std::nullopt, "", VatTreatment::reduced, std::nullopt, "c"};
    invoice.lines = {text, item_line(2, "3", "4.5")};
    const auto back = read_json_text<Invoice>(to_json_text(to_json(invoice)));
    ASSERT_TRUE(back.has_value()) << back.error().text;
    EXPECT_EQ(*back, invoice);
}

TEST(TotalsWriting, DecimalsKeepTheirScaleAndRowsTheirOrder) {
    Totals totals;
    totals.net = dec("30.00");
    totals.vat = dec("4.20");
    totals.gross = dec("34.20");
    // The row order is the order of the list, and each amount keeps its own number of decimals:
    // "20.00" does not shrink to "20", and "10" does not grow to "10.00".
    totals.by_treatment = {{VatTreatment::standard, dec("20.00"), dec("4.20")},
                           {VatTreatment::exempt, dec("10"), dec("0")}};
    EXPECT_EQ(to_json_text(to_json(totals)),
              R"({"by_treatment":[{"net":"20.00","treatment":"standard","vat":"4.20"},)"
              R"({"net":"10","treatment":"exempt","vat":"0"}],"gross":"34.20","net":"30.00","vat":"4.20"})");
    // Default totals hold zeros without decimals, so they are written as "0" and not "0.00", next
    // to an empty list of rows.
    EXPECT_EQ(to_json_text(to_json(Totals{})), R"({"by_treatment":[],"gross":"0","net":"0","vat":"0"})");
}

TEST(TotalsWriting, NegativeRowAmountsKeepTheirSign) {
    // In "-0.05" the whole part is zero, so the sign would be lost if the amount were written as a
    // whole part followed by a fraction.
    EXPECT_EQ(to_json_text(to_json(TreatmentTotal{VatTreatment::reduced, dec("-123.4"), dec("-0.05")})),
              R"({"net":"-123.4","treatment":"reduced","vat":"-0.05"})");
}

}  // namespace
}  // namespace quorvane::records
