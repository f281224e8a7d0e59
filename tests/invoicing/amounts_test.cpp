// Line amounts, document totals and the document check, as tables of texts in and
// texts out: the scale of every result is part of what is checked.
#include "invoicing/amount_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/invoice_line.hpp"

namespace quorvane::invoicing {
namespace {

using records::InvoiceLine;
using records::LineType;
using records::VatTreatment;

using testing::priced_line;

// Neither the price nor, in most uses, the quantity can be read as a number, so a calculation that
// looked at them would fail with an error key instead of giving zeros.
InvoiceLine text_line(std::string quantity, VatTreatment vat) {
    auto out = priced_line(std::move(quantity), "also not a number", vat);
    out.line_type = LineType::text;
    return out;
}

// "net/vat", or the error key.
std::string amounts(const InvoiceLine& l, bool prices_include_vat = false) {
    // No bound is passed, so amounts are worked out as for stored lines, without the limit that
    // written() applies.
    auto result = line_net_amount(l, prices_include_vat);
    if (!result) return std::string(error_key(result.error()));
    return result->net.to_string() + "/" + result->vat.to_string();
}

// "net/vat/gross [treatment net/vat, ...]", or the error key.
std::string totals(const std::vector<InvoiceLine>& lines, bool prices_include_vat = false) {
    // Keeps the rows in the order of by_treatment, which makes that order part of the compared
    // text.
    auto result = compute_totals(lines, prices_include_vat);
    if (!result) return std::string(error_key(result.error()));
    std::string out = result->net.to_string() + "/" + result->vat.to_string() + "/" + result->gross.to_string() + " [";
    for (std::size_t i = 0; i < result->by_treatment.size(); ++i) {
        const auto& row = result->by_treatment[i];
        if (i) out += ", ";
        out += std::string(records::enum_text(row.treatment)) + " " + row.net.to_string() + "/" + row.vat.to_string();
    }
    return out + "]";
}

struct LineCase {
    std::string what;
    InvoiceLine line;
    bool prices_include_vat;
    std::string expected;
};

// With prices including VAT the net is divided out and rounded, and the VAT is what remains: 10 /
// 1.21 is 8.264..., so 8.26 net and 1.74 VAT. Otherwise the VAT is rounded by itself, ties going
// to the even digit: 0.50 gives 0.105 and so 0.10, 1.50 gives 0.315 and so 0.32. A discount of 150
// turns 20.00 into -10.00.
TEST(LineNetAmount, RoundsNetAndVatHalfEvenAndKeepsTheArithmeticsScale) {
    // Results are compared as texts, so "10/2.1" and "10.00/2.10" count as different: values are
    // rounded to two places but not padded to them.
    const std::vector<LineCase> cases = {
        {"prices excluding VAT", priced_line("2", "10.00"), false, "20.00/4.20"},
        {"no padding", priced_line("1", "10"), false, "10/2.1"},
        {"including VAT, exact", priced_line("1", "12.10"), true, "10.00/2.10"},
        {"including VAT, VAT is the remainder", priced_line("1", "10"), true, "8.26/1.74"},
        {"including VAT, reduced", priced_line("1", "10.90", VatTreatment::reduced), true, "10.00/0.90"},
        {"including VAT, scale of the quotient", priced_line("1", "121"), true, "100/21"},
        {"including VAT, one place", priced_line("1", "12.1"), true, "10.0/2.1"},
        {"tie goes to the even digit", priced_line("1", "0.50"), false, "0.50/0.10"},
        {"tie goes up to the even digit", priced_line("1", "1.50"), false, "1.50/0.32"},
        {"exempt rounds its net", priced_line("1", "0.125", VatTreatment::exempt), false, "0.12/0"},
        {"exempt rounds to even upwards", priced_line("1", "0.135", VatTreatment::exempt), false, "0.14/0"},
        {"reverse has no VAT", priced_line("3", "2.50", VatTreatment::reverse), true, "7.50/0"},
        {"zero rate ignores prices including VAT", priced_line("1", "10.00", VatTreatment::zero), true, "10.00/0"},
        {"discount", priced_line("2", "10.00", VatTreatment::standard, "10"), false, "18.00/3.78"},
        {"discount of 100", priced_line("2", "10.00", VatTreatment::standard, "100"), false, "0/0"},
        {"discount above 100 goes negative", priced_line("2", "10.00", VatTreatment::standard, "150"), false, "-10.00/-2.10"},
        {"negative rounding", priced_line("-1", "0.125", VatTreatment::exempt), false, "-0.12/0"},
        {"rounding to zero has no sign", priced_line("-1", "0.001", VatTreatment::exempt), false, "0.00/0"},
        {"text line reads nothing", text_line("abc", VatTreatment::reduced), false, "0/0"},
    };
    for (const auto& c : cases) EXPECT_EQ(amounts(c.line, c.prices_include_vat), c.expected) << c.what;
}

// A price of 1 without VAT makes the net equal to the quantity as it was read. Blanks around the
// number are dropped, the no-break space included, and an underscore between digits is skipped. A
// blank inside the number, a comma or a currency sign makes it unreadable.
TEST(LineNetAmount, ReadsNumbersTheWayPeopleTypeThem) {
    // The literals with hex escapes are split because such an escape takes in every hex digit that
    // follows, so a 2 right behind \xA0 would become part of it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" 2 ", "2/0"},
        {"+2", "2/0"},
        {"2e0", "2/0"},
        {"2_0", "20/0"},
        {"\xC2\xA0"
         "2\t",
         "2/0"},
        {"1,5", "error.invoice.invalid_quantity"},
        {"", "error.invoice.invalid_quantity"},
        {"  ", "error.invoice.invalid_quantity"},
        {"2 0", "error.invoice.invalid_quantity"},
        {"\xE2\x82\xAC"
         "2",
         "error.invoice.invalid_quantity"},
    };
    for (const auto& [quantity, expected] : cases)
        EXPECT_EQ(amounts(priced_line(quantity, "1", VatTreatment::exempt)), expected) << "[" << quantity << "]";
}

// Fields are read in the order quantity, price, discount, and the first failure gives the key. A
// discount that is present but blank is an error, whereas lines built without one are accepted.
TEST(LineNetAmount, FirstUnreadableFieldDecides) {
    const std::vector<LineCase> cases = {
        {"quantity before price", priced_line("x", "y", VatTreatment::standard, "z"), false, "error.invoice.invalid_quantity"},
        {"price before discount", priced_line("1", "y", VatTreatment::standard, "z"), false, "error.invoice.invalid_price"},
        {"discount", priced_line("1", "1", VatTreatment::standard, "x"), false, "error.invoice.invalid_discount"},
        {"a present but empty discount", priced_line("1", "1", VatTreatment::standard, ""), false,
         "error.invoice.invalid_discount"},
        {"a blank discount", priced_line("1", "1", VatTreatment::standard, "  "), false, "error.invoice.invalid_discount"},
    };
    for (const auto& c : cases) EXPECT_EQ(amounts(c.line, c.prices_include_vat), c.expected) << c.what;
}

TEST(LineNetAmount, AmountsBeyondTheDecimalRangeAreRefusedWithThePricesKey) {
    // A product beyond 96 bits, once by its size and once by its scale.
    EXPECT_EQ(amounts(priced_line("79228162514264337593543950335", "10")), "error.invoice.invalid_price");
    // The product is only about 10 to the 15th, but written out exactly it would have 41 decimals.
    // It is refused rather than rounded to fit.
    EXPECT_EQ(amounts(priced_line("99999999999999.99999999999999", "9.999999999999999999999999999")),
              "error.invoice.invalid_price");
}

struct TotalsCase {
    std::string what;
    std::vector<InvoiceLine> lines;
    std::string expected;
};

// VAT is rounded per line and then added: 0.07 gives 0.0147, so 0.01, and three such lines give
// 0.03, where 21% of their sum 0.21 would round to 0.04. A text line adds nothing but still opens
// a row for its treatment.
TEST(ComputeTotals, SumsRoundedLinesPerTreatmentInOrderOfFirstAppearance) {
    const std::vector<TotalsCase> cases = {
        {"no lines", {}, "0/0/0 []"},
        {"one line", {priced_line("2", "10.00")}, "20.00/4.20/24.20 [standard 20.00/4.20]"},
        {"line rounding, then plain sums",
         {priced_line("1", "0.07"), priced_line("1", "0.07"), priced_line("1", "0.07")},
         "0.21/0.03/0.24 [standard 0.21/0.03]"},
        {"rows by first appearance",
         {priced_line("1", "0.50", VatTreatment::reduced), priced_line("3", "33.33"), priced_line("1", "1.50", VatTreatment::reduced)},
         "101.99/21.18/123.17 [reduced 2.00/0.18, standard 99.99/21.00]"},
        {"a text line opens a row of zeros",
         {priced_line("1", "10"), text_line("abc", VatTreatment::zero)},
         "10/2.1/12.1 [standard 10/2.1, zero 0/0]"},
        {"exempt and reverse rows",
         {priced_line("1", "5", VatTreatment::exempt), priced_line("1", "7", VatTreatment::reverse)},
         "12/0/12 [exempt 5/0, reverse 7/0]"},
        {"a zero total adds to a scaled total without padding",
         {priced_line("0", "10.00"), priced_line("1", "2.1")},
         "2.1/0.44/2.54 [standard 2.1/0.44]"},
    };
    for (const auto& c : cases) EXPECT_EQ(totals(c.lines), c.expected) << c.what;
}

TEST(ComputeTotals, PricesIncludingVatGiveTheRoundedGrossBack) {
    // Because the VAT is the remainder, 8.26 and 1.74 add up to exactly the price that was
    // entered.
    EXPECT_EQ(totals({priced_line("1", "10")}, true), "8.26/1.74/10.00 [standard 8.26/1.74]");
}

TEST(ComputeTotals, FirstFailingLineDecidesAndNothingPartialIsReturned) {
    // The third line has an unreadable quantity, but the second line's price is met first and
    // gives the key.
    EXPECT_EQ(totals({priced_line("1", "10"), priced_line("1", "x"), priced_line("y", "1")}), "error.invoice.invalid_price");
}

records::Invoice document(std::string relation_id, std::vector<InvoiceLine> lines) {
    records::Invoice out;
    out.relation_id = std::move(relation_id);
    out.lines = std::move(lines);
    return out;
}

std::string check(const records::Invoice& invoice) {
    auto result = validate_invoice(invoice);
    return result ? "ok" : std::string(error_key(result.error()));
}

// The blank relation is tested together with an empty line list, which shows that the relation is
// checked first. A text line counts as a line, so a document with nothing else in it passes.
TEST(ValidateInvoice, RelationThenLinesThenAmounts) {
    EXPECT_EQ(check(document("000001", {priced_line("1", "10")})), "ok");
    EXPECT_EQ(check(document(" \t", {})), "error.invoice.no_relation");
    EXPECT_EQ(check(document("000001", {})), "error.invoice.no_lines");
    EXPECT_EQ(check(document("000001", {text_line("x", VatTreatment::standard)})), "ok");
    EXPECT_EQ(check(document("000001", {priced_line("1", "10", VatTreatment::standard, "")})),
              "error.invoice.invalid_discount");
}

// The limit is exclusive: this is one cent below 10 to the 15th, and at_limit, the power itself,
// is already refused.
constexpr const char* below_limit = "999999999999999.99";
constexpr const char* at_limit = "1000000000000000";

// amounts() of a line as it is to be written.
std::string written(const InvoiceLine& l, bool prices_include_vat = false) {
    // Passing amount_limit is what sets this apart from amounts(): fields and results at or above
    // the limit then give an error key.
    auto result = line_net_amount(l, prices_include_vat, AmountBound::amount_limit);
    if (!result) return std::string(error_key(result.error()));
    return result->net.to_string() + "/" + result->vat.to_string();
}

// The bound applies to the size, so -1e15 is refused like 1e15, and it holds at each stage. A
// price of 999999999999999.995 is below the limit but rounds up to it. 900000000000000 passes as a
// net, but 21% VAT brings it to 1.089e15. The key names the cause: a discount of -10000 multiplies
// 10000000000000 by 101, which gives the discount's key because the amount was still within bounds
// before it.
TEST(AmountLimit, EveryFieldAndLineAmountWrittenStaysBelowTenToTheFifteenth) {
    const std::vector<LineCase> cases = {
        {"quantity just below", priced_line(below_limit, "1", VatTreatment::exempt), false, "999999999999999.99/0"},
        {"unit price just below", priced_line("1", below_limit, VatTreatment::exempt), false, "999999999999999.99/0"},
        {"discount just below", priced_line("1", "0.01", VatTreatment::exempt, below_limit), false, "-99999999999.99/0"},
        {"prices including VAT: the gross is the amount", priced_line("1", below_limit), true,
         "826446280991735.53/173553719008264.46"},
        {"quantity at the limit", priced_line(at_limit, "1", VatTreatment::exempt), false, "error.invoice.invalid_quantity"},
        {"a negative quantity at the limit", priced_line("-1e15", "1", VatTreatment::exempt), false,
         "error.invoice.invalid_quantity"},
        {"unit price at the limit", priced_line("1", at_limit, VatTreatment::exempt), false, "error.invoice.invalid_price"},
        {"discount at the limit", priced_line("1", "1", VatTreatment::exempt, at_limit), false,
         "error.invoice.invalid_discount"},
        {"quantity times price reaches it", priced_line("100000000", "10000000", VatTreatment::exempt), false,
         "error.invoice.invalid_price"},
        {"a negative discount raises it to it", priced_line("1", "10000000000000", VatTreatment::exempt, "-10000"), false,
         "error.invoice.invalid_discount"},
        {"the rounded net reaches it", priced_line("1", "999999999999999.995", VatTreatment::exempt), false,
         "error.invoice.invalid_price"},
        {"the net stays below, net plus VAT does not", priced_line("900000000000000", "1"), false,
         "error.invoice.invalid_price"},
        {"factors below it, their product beyond the decimal range",
         priced_line("99999999999999.99999999999999", "9.999999999999999999999999999"), false, "error.invoice.invalid_price"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.line, c.prices_include_vat), c.expected) << c.what;
}

TEST(AmountLimit, StoredLinesBeyondTheLimitAreReadAsTheyAre) {
    EXPECT_EQ(amounts(priced_line(at_limit, "1", VatTreatment::exempt)), "1000000000000000/0");
    // 5e28 lies far above the limit for writing but still fits a 96-bit decimal, whose maximum is
    // about 7.9e28. Two of them make 1e29, which does not.
    EXPECT_EQ(totals({priced_line("50000000000000000000000000000", "1", VatTreatment::exempt)}),
              "50000000000000000000000000000/0/50000000000000000000000000000 "
              "[exempt 50000000000000000000000000000/0]");
    // Two of them no longer add up: the document's key, not an internal error.
    EXPECT_EQ(totals({priced_line("5e28", "1", VatTreatment::exempt), priced_line("5e28", "1", VatTreatment::exempt)}),
              "error.invoice.invalid_price");
}

// The document check, the bound of everything written, of these lines.
std::string check_lines(std::vector<InvoiceLine> lines) { return check(document("000001", std::move(lines))); }

// The two lines need different treatments so that they land in separate rows and cancel out in the
// total alone.
TEST(AmountLimit, DocumentTotalsAndTheirRowsStayBelowItWhenWritten) {
    const InvoiceLine six = priced_line("600000000000000", "1", VatTreatment::exempt);
    const InvoiceLine less_six = priced_line("-600000000000000", "1", VatTreatment::reverse);
    // The total is 600000000000000 and would pass, but the exempt row holds 1200000000000000, so
    // the rows must be bounded as well as the total.
    EXPECT_EQ(check_lines({six, less_six, six}), "error.invoice.invalid_price");
    EXPECT_EQ(check_lines({six, less_six}), "ok");
    EXPECT_EQ(check_lines({priced_line(below_limit, "1", VatTreatment::exempt), text_line("x", VatTreatment::exempt)}), "ok");
    // The same oversized row is returned without complaint here, because computing totals for
    // reading applies no limit.
    EXPECT_EQ(totals({six, six}), "1200000000000000/0/1200000000000000 [exempt 1200000000000000/0]");
}

// A field that can be read is bounded even when its neighbour cannot: the price at the limit is
// refused beside the quantity "x". The total is bounded only if every line can be read, so two
// lines adding up to 1999999999999999.98 are refused alone but pass next to a line with an
// unreadable price.
TEST(CheckKeptLines, BoundsWhatReadsAndLeavesWhatDoesNotToTheDocument) {
    const InvoiceLine below = priced_line(below_limit, "1", VatTreatment::exempt);
    // TotalsCase is reused here with expected holding "ok" or an error key instead of a totals
    // text.
    const std::vector<TotalsCase> cases = {
        {"a line below the limit", {below}, "ok"},
        {"a field that does not read", {priced_line("x", "1")}, "ok"},
        {"a field at the limit beside one that does not read", {priced_line("x", at_limit)}, "error.invoice.invalid_price"},
        {"a discount at the limit", {priced_line("1", "1", VatTreatment::zero, at_limit)}, "error.invoice.invalid_discount"},
        {"a total at the limit", {below, below}, "error.invoice.invalid_price"},
        {"a total beside a line that does not read", {below, below, priced_line("1", "y")}, "ok"},
    };
    for (const auto& c : cases) {
        auto result = check_kept_lines(c.lines, false);
        EXPECT_EQ(result ? "ok" : std::string(error_key(result.error())), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace quorvane::invoicing
