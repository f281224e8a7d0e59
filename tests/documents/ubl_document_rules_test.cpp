// The UblDocument of an invoice: parties, unit codes, the net unit price and the
// VAT breakdown.
#include "documents/ubl_document_rules.hpp"

#include <gtest/gtest.h>

namespace quorvane::documents {
namespace {

using records::InvoiceLine;
using records::VatTreatment;

// Quantity, price and discount stay the text that is passed in, so a test can hand over blanks,
// signs or an unreadable "abc". The line type keeps its default, which has_item_lines counts as an
// item; a text line has to set it afterwards.
InvoiceLine item(std::int64_t nr, std::string quantity, std::string price, VatTreatment vat,
                 std::optional<std::string> discount = std::nullopt) {
    InvoiceLine line;
    line.line_nr = nr;
    line.description = "Regel " + std::to_string(nr);
    line.quantity = std::move(quantity);
    line.unit_price = std::move(price);
    line.vat = vat;
    line.discount_pct = std::move(discount);
    return line;
}

// Sets no due date and no buyer reference, and tests lean on that: the payment term appears
// because the due date is missing, and the buyer reference falls back to the number 2025-0001.
records::Invoice invoice_of(std::vector<InvoiceLine> lines, bool inclusive = false) {
    records::Invoice invoice;
    invoice.number = "2025-0001";
    invoice.issue_date = *parse_date("2025-03-01");
    invoice.currency = "EUR";
    invoice.prices_include_vat = inclusive;
    invoice.lines = std::move(lines);
    return invoice;
}

// Case and surrounding blanks do not matter: " Uur" and "UREN " both give HUR. An empty or missing
// unit still gets a code, C62.
TEST(UblDocumentRules, UnitCodes) {
    const struct {
        std::optional<std::string> unit;
        std::string code;
    } cases[] = {{" Uur", "HUR"},  {"UREN ", "HUR"}, {"u", "HUR"},         {"Hours", "HUR"},
                 {"dagen", "DAY"}, {"Day", "DAY"},   {"KM", "KMT"},        {"kg", "KGM"},
                 {"stuks", "C62"}, {"", "C62"},      {std::nullopt, "C62"}};
    for (const auto& c : cases) EXPECT_EQ(ubl_unit_code(c.unit), c.code) << c.unit.value_or("(none)");
}

// A split needs four digits, an optional blank, two capitals, and then a blank and a city. "1234
// ab Utrecht" has small letters, "1234 ABUtrecht" lacks the blank and "1234 AB" has no city, so
// each goes whole into the city. Blanks alone give neither part.
TEST(UblDocumentRules, SupplierPostcodeIsSplitOnlyWhenDutch) {
    const struct {
        std::string postcode_city;
        std::optional<std::string> zone, city;
    } cases[] = {
        {"1234 AB Utrecht", "1234 AB", "Utrecht"},
        {"1234AB  Den Haag", "1234AB", "Den Haag"},
        {"Utrecht", std::nullopt, "Utrecht"},
        {"1234 ab Utrecht", std::nullopt, "1234 ab Utrecht"},
        {"1234 ABUtrecht", std::nullopt, "1234 ABUtrecht"},
        {"1234 AB", std::nullopt, "1234 AB"},
        {"B-1000 Brussel", std::nullopt, "B-1000 Brussel"},
        {"   ", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        UblSupplierSettings settings;
        settings.letterhead.postcode_city = c.postcode_city;
        // Without a stored name the default name is used; an empty stored one is kept, as the next
        // test shows. The country is NL even for the Belgian address.
        const auto party = ubl_supplier(std::nullopt, settings);
        EXPECT_EQ(party.postal_zone, c.zone) << c.postcode_city;
        EXPECT_EQ(party.city, c.city) << c.postcode_city;
        EXPECT_EQ(party.name, "Mijn bedrijf");
        EXPECT_EQ(party.country, "NL");
    }
}

TEST(UblDocumentRules, SupplierAndCustomerTakeOnlyNonBlankValues) {
    UblSupplierSettings settings;
    settings.letterhead.address = " Kerkstraat 1";
    settings.letterhead.vat = "  ";
    settings.letterhead.email = "a@b.test";
    settings.kvk = "12345678";
    const auto supplier = ubl_supplier(std::string(""), settings);
    EXPECT_EQ(supplier.name, "") << "a stored name is kept, even empty";
    // Blankness decides whether a value is present; one that is kept goes over unchanged, leading
    // blank included.
    EXPECT_EQ(supplier.street, " Kerkstraat 1");
    EXPECT_EQ(supplier.vat_id, std::nullopt);
    EXPECT_EQ(supplier.iban, std::nullopt);
    EXPECT_EQ(supplier.registration_id, "12345678");

    records::Relation relation;
    relation.name = "Dupont";
    relation.email = " ";
    relation.tax_ident = "BE01";
    relation.country = "be";
    const auto customer = ubl_customer(relation);
    ASSERT_TRUE(customer);
    EXPECT_EQ(customer->country, "be");
    EXPECT_EQ(customer->email, std::nullopt);
    EXPECT_EQ(customer->vat_id, "BE01");
    relation.country = "  ";
    // A blank country falls back to NL, where a blank email simply gives no value.
    EXPECT_EQ(ubl_customer(relation)->country, "NL");
    EXPECT_EQ(ubl_customer(std::nullopt), std::nullopt);
}

TEST(UblDocumentRules, SubtotalsInOrderOfFirstAppearance) {
    auto doc =
        ubl_document(invoice_of({item(1, "1", "100", VatTreatment::standard), item(2, "1", "10", VatTreatment::reduced),
                                 item(3, "2", "50", VatTreatment::standard), item(4, "1", "30", VatTreatment::exempt),
                                 item(5, "1", "40", VatTreatment::reverse)}),
                     {}, std::nullopt, 30);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->tax_subtotals.size(), 4u);
    const struct {
        std::string category, percent, taxable, tax;
        std::optional<std::string> reason;
    } expected[] = {{"S", "21", "200.00", "42.00", std::nullopt},
                    {"S", "9", "10.00", "0.90", std::nullopt},
                    {"E", "0", "30.00", "0", "Vrijgesteld van btw"},
                    {"AE", "0", "40.00", "0", "Btw verlegd"}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& s = doc->tax_subtotals[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.tax_category, expected[i].category);
        EXPECT_EQ(s.percent, *Decimal::parse(expected[i].percent));
        EXPECT_EQ(s.taxable_amount, *Decimal::parse(expected[i].taxable));
        EXPECT_EQ(s.tax_amount, *Decimal::parse(expected[i].tax));
        EXPECT_EQ(s.exemption_reason, expected[i].reason);
    }
    // 200 + 10 + 30 + 40 = 280 without VAT; adding 42.00 and 0.90 gives the 322.90 to pay. The
    // exempt and reverse-charged groups count in the base but add no VAT.
    EXPECT_EQ(doc->line_total, *Decimal::parse("280"));
    EXPECT_EQ(doc->payable_total, *Decimal::parse("322.90"));
    EXPECT_EQ(doc->buyer_reference, "2025-0001");
}

// EN 16931 allows no negative net price, so a minus in the price moves to the quantity: 1 x -150
// becomes -1 x 150, with the amount still -150. Discount and included VAT come out of the price
// too: 100 less 10% is 90.00, and 121.00 / 1.21 = 100.00.
TEST(UblDocumentRules, PriceIsTheNetUnitPriceAndNeverNegative) {
    const struct {
        InvoiceLine line;
        bool inclusive;
        std::string quantity, price, amount;
    } cases[] = {
        {item(1, "10", "100.00", VatTreatment::standard), false, "10", "100.00", "1000.00"},
        {item(1, "3", "100", VatTreatment::standard, "10"), false, "3", "90.00", "270.00"},
        {item(1, "2", "121.00", VatTreatment::standard), true, "2", "100.00", "200.00"},
        {item(1, "1", "-150", VatTreatment::standard), false, "-1", "150", "-150"},
        {item(1, "-2", "25", VatTreatment::reduced), false, "-2", "25", "-50"},
        {item(1, " 4 ", "5", VatTreatment::zero), false, "4", "5", "20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.quantity + " x " + c.line.unit_price);
        auto doc = ubl_document(invoice_of({c.line}, c.inclusive), {}, std::nullopt, 30);
        ASSERT_TRUE(doc);
        const auto& line = doc->lines.at(0);
        EXPECT_EQ(line.quantity, c.quantity);
        EXPECT_EQ(line.net_unit_price, *Decimal::parse(c.price));
        EXPECT_EQ(line.net_amount, *Decimal::parse(c.amount));
    }
}

// One unreadable price fails the whole document with the invoicing error, rather than leaving that
// line out.
TEST(UblDocumentRules, UnreadableLineIsTheError) {
    EXPECT_EQ(ubl_document(invoice_of({item(1, "1", "abc", VatTreatment::standard)}), {}, std::nullopt, 30).error(),
              invoicing::InvoiceError::invalid_price);
    auto text = item(1, "", "", VatTreatment::standard);
    text.line_type = records::LineType::text;
    EXPECT_FALSE(has_item_lines(invoice_of({text})));
    EXPECT_TRUE(has_item_lines(invoice_of({item(1, "1", "1", VatTreatment::zero)})));
}

// After trimming, the whole setting has to be one whole number of 0 or more. "-0" counts as 0,
// while "+-5" has two signs and "14 dagen" has text left over. The 20-digit number does not fit
// std::int64_t and gives the default of 30 too, not a wrapped value.
TEST(UblDocumentRules, PaymentTermSetting) {
    const struct {
        std::string setting;
        std::int64_t days;
    } cases[] = {
        {"14", 14},   {"0", 0},    {" 21\t", 21}, {"+7", 7},   {"007", 7},   {"-0", 0},
        {"-1", 30},   {"-45", 30}, {"", 30},      {"   ", 30}, {"abc", 30},  {"14 dagen", 30},
        {"14.5", 30}, {"1e3", 30}, {"+-5", 30},   {"++5", 30}, {"0x10", 30}, {"99999999999999999999", 30},
    };
    for (const auto& c : cases) EXPECT_EQ(payment_term_days_of(c.setting), c.days) << "'" << c.setting << "'";
}

// The term stands in for a missing due date, and only where something is to be paid.
TEST(UblDocumentRules, PaymentTermsOnlyWithoutDueDateAndSomethingToPay) {
    // The total decides, not whether there are lines: 100 and -100 cancel out, and so does their
    // VAT, which leaves nothing due. -1 x 100 gives -121.00, money back. A term of 0 days is still
    // a term and is written.
    const struct {
        std::string name;
        bool due_date;
        std::vector<InvoiceLine> lines;
        std::int64_t days;
        std::optional<std::string> terms;
    } cases[] = {
        {"to pay",
         false,
         {item(1, "2", "50", VatTreatment::standard)},
         14,
         "Betaling binnen 14 dagen na factuurdatum."},
        {"term of 0 days",
         false,
         {item(1, "1", "10", VatTreatment::exempt)},
         0,
         "Betaling binnen 0 dagen na factuurdatum."},
        {"due date given", true, {item(1, "2", "50", VatTreatment::standard)}, 14, std::nullopt},
        {"nothing to pay", false, {item(1, "1", "0", VatTreatment::standard)}, 14, std::nullopt},
        {"lines cancel out",
         false,
         {item(1, "1", "100", VatTreatment::standard), item(2, "1", "-100", VatTreatment::standard)},
         14,
         std::nullopt},
        {"money back", false, {item(1, "-1", "100", VatTreatment::standard)}, 14, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto invoice = invoice_of(c.lines);
        if (c.due_date) invoice.due_date = *parse_date("2025-03-31");
        const auto doc = ubl_document(invoice, {}, std::nullopt, c.days);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->payment_terms, c.terms);
    }
}

}  // namespace
}  // namespace quorvane::documents
