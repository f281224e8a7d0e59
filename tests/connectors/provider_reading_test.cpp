// How each provider's records are read into orders, sales and payments: ids,
// customers, lines, prices, VAT, references, paid flags and refusals.
#include <gtest/gtest.h>

#include "connectors/lightspeed.hpp"
#include "connectors/mollie.hpp"
#include "connectors/shopify.hpp"
#include "connectors/stripe.hpp"
#include "connectors/woocommerce.hpp"

namespace quorvane::connectors {
namespace {

using nlohmann::json;
using records::VatTreatment;

// The three lines cover a readable rate (2.70 on 30.00 is 9%), a free line with nothing to divide
// by, and a tax that is no number. The empty last name and email and the stray spaces are there
// for the customer checks.
constexpr const char* woo_order = R"({
  "id": 17, "number": "1017", "currency": "EUR", "prices_include_tax": false,
  "date_created_gmt": "2024-04-30T23:00:00", "date_modified_gmt": "2024-05-01T08:00:00",
  "date_paid_gmt": "2024-05-01T07:00:00",
  "billing": {"first_name": " Ann", "last_name": "", "email": "", "address_1": "Dorpsstraat 1",
              "postcode": " 1234 AB ", "city": "Utrecht"},
  "line_items": [
    {"name": "Thee", "quantity": 3, "price": 10, "subtotal": "30.00", "subtotal_tax": "2.70"},
    {"name": "Gratis", "quantity": 0, "price": 0, "subtotal": "0.00", "subtotal_tax": "0.00"},
    {"name": "Pot", "quantity": 1, "price": 8.264462809917355, "subtotal": "8.26", "subtotal_tax": "x"}
  ]})";

TEST(WooCommerceOrder, ReadsCustomerLinesAndSale) {
    const auto order = read_woocommerce_order(json::parse(woo_order), true);
    EXPECT_EQ(order.id, "17");
    EXPECT_EQ(order.cursor, "2024-05-01T08:00:00");
    // With the email empty, the customer is tied to the order id, so the reference is specific to
    // this order.
    EXPECT_EQ(order.customer.external_ref, "woo-cust-order-17");
    // The empty last name leaves no trailing space, and the leading one of " Ann" is gone.
    EXPECT_EQ(order.customer.name, "Ann");
    EXPECT_EQ(order.customer.email, std::nullopt);
    EXPECT_EQ(order.customer.postal_code, "1234 AB");
    ASSERT_EQ(order.sale.lines.size(), 3u);
    // The JSON number 10 is written out with two decimals.
    EXPECT_EQ(order.sale.lines[0].unit_price, "10.00");
    EXPECT_EQ(order.sale.lines[0].quantity, "3");
    EXPECT_EQ(order.sale.lines[0].vat, VatTreatment::reduced);
    EXPECT_EQ(order.sale.lines[1].vat, VatTreatment::standard);  // a free line: no rate to read
    // The price 8.264462809917355 rounds to this, and the subtotal of 8.26 for one piece gives the
    // same.
    EXPECT_EQ(order.sale.lines[2].unit_price, "8.26");
    EXPECT_EQ(order.sale.lines[2].vat, VatTreatment::zero);      // unreadable tax counts as 0
    // Line numbers count from 1 and include the free line.
    EXPECT_EQ(order.sale.lines[2].line_nr, 3);
    EXPECT_EQ(order.sale.external_ref, "woo-order-17");
    EXPECT_EQ(order.sale.reference, "WooCommerce #1017");
    // The order was created at 23:00 GMT, already 1 May at +02:00; the date is taken from the GMT
    // field as written.
    EXPECT_EQ(order.sale.issue_date, (Date{2024, 4, 30}));
    EXPECT_TRUE(order.sale.paid);
    EXPECT_EQ(order.refusal, std::nullopt);
}

TEST(WooCommerceOrder, AnIdThatIsNoIntegerOrAMissingPriceIsNotImportable) {
    // An empty id is how the reader reports a record without a usable one: the text "17" is not
    // accepted in place of the number 17.
    EXPECT_EQ(read_woocommerce_order(json::parse(R"({"id":"17","date_modified_gmt":"x"})"), false).id, "");
    auto order = read_woocommerce_order(json::parse(R"({"id":5,"line_items":[{"name":"A"}]})"), true);
    EXPECT_EQ(order.refusal, "error.invoice.invalid_price");
    // Without a `number` the reference falls back to the id.
    EXPECT_EQ(order.sale.reference, "WooCommerce #5");
    EXPECT_FALSE(order.sale.paid);  // no date_paid_gmt
}

TEST(ShopifyOrder, ReadsCustomerFallbackTaxRateAndPaidStatus) {
    const auto order = read_shopify_order(json::parse(R"({
      "id": 5, "updated_at": "2024-01-31T23:35:00-05:00", "email": "",
      "customer": {"email": "k@x.nl", "first_name": "Kim", "last_name": "Jo"}, "taxes_included": true,
      "currency": "USD", "created_at": "2024-01-31T23:30:00-05:00", "order_number": 1001, "financial_status": "paid",
      "line_items": [{"title": "Boek", "quantity": 1, "price": "19.95", "tax_lines": [{"rate": 0.09}]},
                     {"title": "Pen", "quantity": 2, "price": "1.00", "tax_lines": []},
                     {"title": "Kaart", "quantity": 1, "price": "2.00", "tax_lines": [{"rate": 0}]}]})"),
                                          true);
    // The order's own email is empty, so the one of the nested customer is used.
    EXPECT_EQ(order.customer.external_ref, "shopify-cust-k@x.nl");
    EXPECT_EQ(order.customer.name, "Kim Jo");
    EXPECT_EQ(order.sale.reference, "Shopify #1001");
    EXPECT_EQ(order.sale.currency, "USD");
    EXPECT_TRUE(order.sale.prices_include_vat);
    EXPECT_TRUE(order.sale.paid);
    EXPECT_EQ(order.sale.lines[0].vat, VatTreatment::reduced);
    // An empty `tax_lines` says nothing about the rate and gives the standard one, whereas an
    // explicit rate of 0, as on the next line, is read as zero VAT.
    EXPECT_EQ(order.sale.lines[1].vat, VatTreatment::standard);
    EXPECT_EQ(order.sale.lines[2].vat, VatTreatment::zero);
    EXPECT_EQ(order.sale.lines[0].unit_price, "19.95");

    // Without any email or `order_number`, both the customer reference and the order reference
    // fall back to the id.
    const auto bare = read_shopify_order(
        json::parse(R"({"id":6,"financial_status":"Paid","line_items":[{"title":"X","price":19.95}]})"), true);
    EXPECT_EQ(bare.customer.external_ref, "shopify-cust-order-6");
    EXPECT_EQ(bare.sale.reference, "Shopify #6");
    // The status is compared exactly: "Paid" with a capital is not "paid".
    EXPECT_FALSE(bare.sale.paid);
    EXPECT_EQ(bare.refusal, "error.invoice.invalid_price");  // a number where a text belongs
}

TEST(LightspeedSale, StringIdsTillRelationsAndPrices) {
    const auto sale = read_lightspeed_sale(json::parse(R"({
      "id": "A-17", "completed_at": "2024-05-01T10:00:00+02:00", "register": " 7 ", "receipt_number": "",
      "lines": [{"description": "Koffie", "quantity": 2, "unit_price": 2.5},
                {"description": "Thee", "quantity": 1, "unit_price": "2.5"}]})"));
    EXPECT_EQ(sale.id, "A-17");
    // There is no customer on this sale, so it goes to one shared per till; the spaces around the
    // register are trimmed off.
    EXPECT_EQ(sale.customer.external_ref, "lightspeed-register-7");
    EXPECT_EQ(sale.customer.name, "Kassaverkoop");
    // The receipt number is empty, so the id takes its place.
    EXPECT_EQ(sale.sale.reference, "Kassa A-17");
    // A number is formatted to two decimals, but a text is kept as it came, which is why 2.5 and
    // "2.5" differ here.
    EXPECT_EQ(sale.sale.lines[0].unit_price, "2.50");
    EXPECT_EQ(sale.sale.lines[1].unit_price, "2.5");
    // The record has no paid or tax flag at all; a till sale is read as paid and with VAT
    // included.
    EXPECT_TRUE(sale.sale.paid);
    EXPECT_TRUE(sale.sale.prices_include_vat);
    // Ids may be texts or whole numbers; a fraction gives the empty id.
    EXPECT_EQ(read_lightspeed_sale(json::parse(R"({"id":4.5})")).id, "");
    // When both are present, the nested customer's email wins over `customer_email`.
    EXPECT_EQ(read_lightspeed_sale(json::parse(R"({"id":981,"customer":{"email":"a@b.nl"},"customer_email":"c@d.nl"})"))
                  .customer.external_ref,
              "lightspeed-cust-a@b.nl");
    EXPECT_EQ(read_lightspeed_sale(json::parse(R"({"id":9,"lines":[{"description":"X"}]})")).refusal,
              "error.invoice.invalid_price");
}

TEST(MolliePayment, ReadsAmountDateCurrencyAndRefusesWhatDoesNotRead) {
    const auto paid = read_mollie_payment(json::parse(
        R"({"id":"tr_1","status":"paid","amount":{"value":"121.00","currency":"eur"},)"
        R"("paidAt":"2024-05-01T23:59:59+02:00","description":"Factuur 2025-0007"})"));
    EXPECT_TRUE(paid.paid);
    EXPECT_EQ(paid.amount, "121.00");
    // Currency codes are raised to upper case, so "eur" can be compared with the invoice's "EUR".
    EXPECT_EQ(paid.currency, "EUR");
    EXPECT_EQ(paid.paid_on, "2024-05-01");
    // The number is picked out of the text after "Factuur".
    EXPECT_EQ(paid.invoice_number, "2025-0007");
    EXPECT_EQ(paid.refusal, std::nullopt);

    EXPECT_FALSE(read_mollie_payment(json::parse(R"({"id":"tr_2","status":"open"})")).paid);
    // "gisteren!!" is ten characters, as long as a date, so a check on length alone would let it
    // through.
    EXPECT_NE(read_mollie_payment(
                  json::parse(R"({"id":"t","status":"paid","amount":{"value":"5.00"},"paidAt":"gisteren!!"})"))
                  .refusal,
              std::nullopt);
}

TEST(MolliePayment, TheNextPageComesFromTheNextLink) {
    // Just the `from` value is kept; the address and the limit in the link are dropped.
    EXPECT_EQ(mollie_next_page(json::parse(
                  R"({"_links":{"next":{"href":"https://api.mollie.com/v2/payments?from=tr_101&limit=100"}}})")),
              "tr_101");
    EXPECT_EQ(mollie_next_page(json::parse(R"({"_links":{"next":null}})")), std::nullopt);
}

TEST(StripeCharge, MinorUnitsUtcDateAndNoAbsoluteValue) {
    const auto charge = read_stripe_charge(json::parse(
        R"({"id":"ch_1","status":"succeeded","paid":true,"amount":1999,"currency":"eur","created":1714600800})"));
    EXPECT_TRUE(charge.paid);
    EXPECT_EQ(charge.amount, "19.99");
    EXPECT_EQ(charge.paid_on, "2024-05-01");  // 22:00 UTC, whatever the local zone
    // Yen has no smaller unit, so 500 stays 500 and is not divided by 100.
    EXPECT_EQ(read_stripe_charge(json::parse(R"({"status":"succeeded","paid":true,"amount":500,"currency":"jpy"})"))
                  .amount,
              "500");
    EXPECT_FALSE(read_stripe_charge(json::parse(R"({"status":"succeeded","paid":false})")).paid);
    // A negative amount becomes "0" and not "5.00", so it cannot be booked as money received.
    EXPECT_EQ(read_stripe_charge(json::parse(R"({"status":"succeeded","paid":true,"amount":-500})")).amount, "0");
    // Minor units are whole numbers, so 12.5 is refused instead of rounded.
    EXPECT_NE(read_stripe_charge(json::parse(R"({"status":"succeeded","paid":true,"amount":12.5})")).refusal,
              std::nullopt);
}

}  // namespace
}  // namespace quorvane::connectors
