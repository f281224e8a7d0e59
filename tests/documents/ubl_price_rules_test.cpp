// The price a UBL line states (ubl_price_rules through the whole document):
// quantity x cbc:PriceAmount, rounded half-even to cents, is the line's
// cbc:LineExtensionAmount, as a receiver checks it.
#include <gtest/gtest.h>

#include "documents/ubl_document_rules.hpp"
#include "support/invoice_line.hpp"
#include "support/sample_values.hpp"
#include "xml_element.hpp"

namespace quorvane::documents {
namespace {

using quorvane::testing::dec;
using quorvane::testing::element_text;
using quorvane::testing::priced_line;
using records::InvoiceLine;
using records::VatTreatment;

// a x b rounded half-even to cents, worked out on the coefficients in 128 bits
// (enough for every case here), not with the decimal arithmetic under test.
std::string cents_of_product(const Decimal& a, const Decimal& b) {
    using Wide = unsigned __int128;
    const Wide product = a.coefficient() * b.coefficient();
    if (a.coefficient() != 0 && product / a.coefficient() != b.coefficient()) return "(too wide)";
    Wide cents = product, divisor = 1;
    for (unsigned scale = a.scale() + b.scale(); scale < 2; ++scale) cents *= 10;
    for (unsigned scale = a.scale() + b.scale(); scale > 2; --scale) divisor *= 10;
    const Wide rest = cents % divisor;
    cents /= divisor;
    if (2 * rest > divisor || (2 * rest == divisor && cents % 2 == 1)) ++cents;
    return Decimal::from_parts(cents, 2, a.is_negative() != b.is_negative()).value().to_string();
}

// The line written in a UBL file of its own.
std::string line_file(const InvoiceLine& line, bool prices_include_vat) {
    records::Invoice invoice;
    invoice.number = "2025-0001";
    invoice.issue_date = *parse_date("2025-03-01");
    invoice.currency = "EUR";
    invoice.prices_include_vat = prices_include_vat;
    invoice.lines = {line};
    const auto doc = ubl_document(invoice, {}, std::nullopt, 30);
    return doc ? write_ubl_invoice(*doc) : "(no document)";
}

TEST(UblLinePrice, QuantityTimesPriceIsTheLineAmount) {
    const struct {
        std::string name;
        InvoiceLine line;
        bool inclusive;
        std::string quantity, price, amount;
    } cases[] = {
        // The exact net unit price where it has few places.
        {"discount", priced_line("12", "18.75", VatTreatment::standard, "10"), false, "12", "16.875", "202.50"},
        {"six places", priced_line("7", "12.345", VatTreatment::reduced, "2.5"), false, "7", "12.036375", "84.25"},
        {"decimal quantity", priced_line("1234.567", "0.89", VatTreatment::standard, "7"), false, "1234.567", "0.8277",
         "1021.85"},
        {"near the amount limit", priced_line("999999999999", "0.001", VatTreatment::exempt, "10"), false,
         "999999999999", "0.0009", "900000000.00"},
        // 3 x 0.335 = 1.005 is 1.00 with ties to the even cent, as the line rounds it.
        {"tie to even", priced_line("3", "0.335", VatTreatment::exempt), false, "3", "0.335", "1.00"},
        // Otherwise the net amount / quantity, to the fewest places that multiply out.
        {"inclusive", priced_line("3", "10.00", VatTreatment::standard), true, "3", "8.263", "24.79"},
        {"inclusive, two places", priced_line("1.5", "9.99", VatTreatment::standard), true, "1.5", "8.25", "12.38"},
        {"inclusive, below a cent", priced_line("7", "0.01", VatTreatment::standard), true, "7", "0.009", "0.06"},
        {"large quantity", priced_line("1000000", "0.0012345", VatTreatment::zero), false, "1000000", "0.0012345",
         "1234.50"},
        {"large quantity, inclusive", priced_line("250000", "0.07", VatTreatment::standard), true, "250000",
         "0.05785124", "14462.81"},
        // quantity x price has more digits than a decimal holds.
        {"eleven digits and two decimals", priced_line("36028167393.16", "8914.1", VatTreatment::standard), true,
         "36028167393.16", "7367.0247933884297", "265420402445758.31"},
        {"larger quantity, inclusive", priced_line("123456789", "1.00", VatTreatment::standard), true, "123456789",
         "0.826446281", "102030404.13"},
        // A negative price is a positive price of a negative quantity.
        {"negative price", priced_line("12", "-18.75", VatTreatment::standard, "10"), false, "-12", "16.875",
         "-202.50"},
        {"negative quantity", priced_line("-3", "10.00", VatTreatment::standard), true, "-3", "8.263", "-24.79"},
        // Prices that multiply out at cents are written as they always were.
        {"whole price", priced_line("10", "100.00", VatTreatment::standard), false, "10", "100.00", "1000.00"},
        {"one unit", priced_line("1", "12.345", VatTreatment::exempt), false, "1", "12.34", "12.34"},
        {"rounded discount", priced_line("3", "99.99", VatTreatment::standard, "10"), false, "3", "89.99", "269.97"},
        {"inclusive whole", priced_line("2", "121.00", VatTreatment::standard), true, "2", "100.00", "200.00"},
        {"inclusive rounded", priced_line("2.5", "3.99", VatTreatment::reduced), true, "2.5", "3.66", "9.15"},
        {"negative one unit", priced_line("1", "-150", VatTreatment::standard), false, "-1", "150.00", "-150.00"},
        {"zero quantity", priced_line("0", "18.75", VatTreatment::standard, "10"), false, "0", "16.88", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = line_file(c.line, c.inclusive);
        const std::string line = xml.substr(xml.find("<cac:InvoiceLine>"));
        EXPECT_EQ(element_text(line, "cbc:InvoicedQuantity"), c.quantity);
        EXPECT_EQ(element_text(line, "cbc:PriceAmount"), c.price);
        EXPECT_EQ(element_text(line, "cbc:LineExtensionAmount"), c.amount);
        EXPECT_EQ(cents_of_product(dec(c.quantity), dec(c.price)), c.amount) << c.quantity << " x " << c.price;
    }
}

}  // namespace
}  // namespace quorvane::documents
