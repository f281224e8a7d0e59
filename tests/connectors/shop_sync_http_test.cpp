// Shop connectors through the real server against local fakes of WooCommerce,
// Shopify and Lightspeed: the requests they send, what they book, the cursor,
// the run records, and every way a provider or an order can be bad.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "connectors_fixture.hpp"
#include "provider_fake.hpp"
#include "support/log_capture.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

// Drives the integration endpoints of a running server against local fake providers and compares
// the requests sent, the rows booked, the stored cursor and the run record. The ShopSyncTest
// helpers create a WooCommerce integration and read its latest run and cursor back; the tests call
// sync or test_connection in between. State carries over within a test, since the cursor left by
// one sync shapes the request of the next. The last test stands apart from that fixture, with a
// server of its own from which it drops a table.
constexpr const char* woo_orders = R"([
  {"id": 101, "number": "1101", "status": "processing", "currency": "EUR", "prices_include_tax": false,
   "date_created_gmt": "2024-05-01T07:55:00", "date_modified_gmt": "2024-05-01T08:00:00", "date_paid_gmt": null,
   "billing": {"first_name": "Ann", "last_name": "de Vries", "email": "ann@example.nl", "address_1": "Kerkstraat 1",
               "postcode": "1234 AB", "city": "Utrecht"},
   "line_items": [{"id": 1, "name": "Thee", "quantity": 3, "price": 10, "subtotal": "30.00", "subtotal_tax": "2.70"}]},
  {"id": 102, "number": "1102", "status": "completed", "currency": "EUR", "prices_include_tax": false,
   "date_created_gmt": "2024-05-02T08:30:00", "date_modified_gmt": "2024-05-02T09:00:00",
   "date_paid_gmt": "2024-05-02T08:31:00",
   "billing": {"first_name": "Bob", "last_name": "Jansen", "email": "bob@example.nl"},
   "line_items": [{"id": 2, "name": "Pot", "quantity": 1, "price": 25, "subtotal": "25.00", "subtotal_tax": "5.25"}]}
])";

class ShopSyncTest : public ConnectorsTest {
protected:
    // The base URL gets a trailing slash, so these tests also pass through the slash stripping.
    // extra_config is pasted unchanged before the closing brace and therefore has to start with a
    // comma when it is not empty.
    std::string woo(const ProviderFake& shop, const std::string& extra_config = "") {
        return create("woocommerce",
                      fmt::format(R"({{"base_url":"{}/","mark_paid":true{}}})", shop.base(), extra_config),
                      R"({"consumer_key":"ck_1","consumer_secret":"cs_2"})");
    }
    // Folds the newest run into one string such as "ok|2|0|2 orders". In SQL, || gives NULL as
    // soon as one part is NULL, so a match also shows that all four columns are filled.
    std::string last_run(const std::string& id) {
        return server_->scalar(
            "SELECT status || '|' || processed || '|' || skipped || '|' || note FROM integration_runs WHERE "
            "company_id = ?1 AND integration_id = ?2 ORDER BY started_at DESC LIMIT 1",
            {company_, id});
    }
    std::string cursor(const std::string& id) {
        return server_->scalar("SELECT last_cursor FROM integrations WHERE company_id = ?1 AND id = ?2", {company_, id});
    }
};

TEST_F(ShopSyncTest, WooCommerceBooksEachOrderOnceAndMovesTheCursor) {
    ProviderFake shop(json_answer(200, woo_orders));
    const auto id = woo(shop);

    auto first = sync(id);
    // processed counts the orders handled, not the invoices created; the second sync below reports
    // 2 again while adding nothing.
    EXPECT_EQ(first.body, R"({"note":"2 orders","processed":2,"skipped":0,"status":"synced"})");
    ASSERT_EQ(shop.requests().size(), 1u);
    EXPECT_EQ(shop.requests()[0].method, "GET");
    EXPECT_EQ(shop.requests()[0].target,
              "/wp-json/wc/v3/orders?per_page=25&orderby=modified&order=asc&status=processing,completed");
    // Base64 of "ck_1:cs_2", the consumer key and secret joined by a colon.
    EXPECT_EQ(shop.requests()[0].header("Authorization"), "Basic Y2tfMTpjc18y");
    EXPECT_EQ(count("invoices"), "2");
    // The ordering puts #1101 first. It stays "sent" although mark_paid is on, because its
    // date_paid_gmt is null.
    EXPECT_EQ(scalar("SELECT reference || '|' || status || '|' || currency FROM invoices WHERE company_id = ?1 "
                     "ORDER BY reference"),
              "WooCommerce #1101|sent|EUR");
    // This order does have a date_paid_gmt, so mark_paid takes effect.
    EXPECT_EQ(scalar("SELECT status FROM invoices WHERE company_id = ?1 AND reference = 'WooCommerce #1102'"), "paid");
    // The order line names no VAT rate, so the band follows from the amounts: 2.70 on 30.00 is 9%,
    // which is reduced. The numeric price 10 is stored with two decimals.
    EXPECT_EQ(scalar("SELECT quantity || '|' || unit_price || '|' || vat FROM invoice_lines WHERE company_id = ?1 "
                     "AND description = 'Thee'"),
              "3|10.00|reduced");
    EXPECT_EQ(cursor(id), "2024-05-02T09:00:00");

    // The fake ignores the cursor and returns the same two orders, so this run has to recognise
    // them as already booked.
    auto again = sync(id);
    EXPECT_EQ(again.body, R"({"note":"2 orders","processed":2,"skipped":0,"status":"synced"})");
    EXPECT_EQ(shop.requests().at(1).target,
              "/wp-json/wc/v3/orders?per_page=25&orderby=modified&order=asc&status=processing,completed"
              "&modified_after=2024-05-02T09%3A00%3A00");
    EXPECT_EQ(count("invoices"), "2");
    // Each order has one document reference, keyed by its provider id; the repeated run must not
    // add a second.
    EXPECT_EQ(count("external_refs", "entity_type = 'document'"), "2");
    // Only #1102 is paid, and its payment is not booked again either.
    EXPECT_EQ(count("payments"), "1");
    EXPECT_EQ(count("integration_runs"), "2");
    EXPECT_EQ(last_run(id), "ok|2|0|2 orders");
    EXPECT_EQ(scalar("SELECT last_status || '|' || last_note FROM integrations WHERE company_id = ?1"), "ok|2 orders");
    // The integration and its newest run must carry the same finishing time. Comparing inside SQL
    // avoids having to know the value.
    EXPECT_EQ(scalar("SELECT (SELECT last_sync_at FROM integrations WHERE company_id = ?1) = "
                     "(SELECT MAX(finished_at) FROM integration_runs WHERE company_id = ?1)"),
              "1");
}

TEST_F(ShopSyncTest, ABadProviderAnswerEndsTheRunWithItsKeyAndKeepsTheCursor) {
    // Each case pairs an answer with the error key it must lead to. An error status gives
    // test_failed; a 200 whose body is not JSON, is cut short or holds no order list gives
    // bad_response.
    const struct {
        const char* name;
        Answer answer;
        const char* key;
    } cases[] = {
        {"401", json_answer(401, R"({"code":"woocommerce_rest_cannot_view"})"), "error.connector.test_failed"},
        {"500", json_answer(500, "oops"), "error.connector.test_failed"},
        {"html", [](const ReceivedRequest&) { return ScriptedReply{200, "<html><body>Shop</body></html>", {}}; },
         "error.connector.bad_response"},
        {"object", json_answer(200, R"({"code":"x"})"), "error.connector.bad_response"},
        {"broken page", json_answer(200, R"([{"id":1,)"), "error.connector.bad_response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderFake shop(c.answer);
        const auto id = woo(shop);
        // A known cursor is set first, so that keeping it can be told apart from never having
        // written one.
        server_->exec("UPDATE integrations SET last_cursor = 'c-1' WHERE company_id = ?1 AND id = ?2", {company_, id});
        auto res = sync(id);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, fmt::format(R"({{"error_key":"{}"}})", c.key));
        // The failed run is recorded as well, with zero counts and the error key as its note.
        EXPECT_EQ(last_run(id), fmt::format("error|0|0|{}", c.key));
        EXPECT_EQ(cursor(id), "c-1");
    }
    // Counted after the loop, over the integrations of all five cases together.
    EXPECT_EQ(count("invoices"), "0");
}

TEST_F(ShopSyncTest, AShopThatIsDownOrBadlyAddressedIsUnreachable) {
    // Nothing listens on this port, so the connection itself fails.
    const auto down = create("woocommerce", fmt::format(R"({{"base_url":"http://127.0.0.1:{}"}})", closed_port()), "{}");
    EXPECT_EQ(sync(down).body, R"({"error_key":"error.connector.unreachable"})");
    const auto schemeless = create("shopify", R"({"base_url":"localhost:1"})", "{}");
    EXPECT_EQ(sync(schemeless).body, R"({"error_key":"error.connector.unreachable"})");
    // Plain http to a host that is not local, with an access token set: the token may not travel
    // in clear text. The caller gets only the key, while the run record adds the reason in
    // brackets.
    const auto plain = create("shopify", R"({"base_url":"http://shop.example.nl"})", R"({"access_token":"t"})");
    EXPECT_EQ(sync(plain).body, R"({"error_key":"error.connector.unreachable"})");
    EXPECT_EQ(last_run(plain), "error|0|0|error.connector.unreachable (https vereist voor inloggegevens)");

    ProviderFake shop;
    // Blanks alone count as no address. The sync and the connection test give the same key for it.
    const auto blank = create("lightspeed", R"({"base_url":"   "})", "{}");
    EXPECT_EQ(sync(blank).body, R"({"error_key":"error.connector.base_url_required"})");
    EXPECT_EQ(test_connection(blank).body, R"({"error_key":"error.connector.base_url_required"})");
    EXPECT_EQ(shop.requests().size(), 0u);
}

TEST_F(ShopSyncTest, UnknownIntegrationsAndProvidersAreRecordedToo) {
    auto res = sync("nope");
    EXPECT_EQ(res.body, R"({"error_key":"error.not_found"})");
    // The run is recorded under the id that was asked for, although no integration has it. The
    // note holds the detailed error, the response only its key.
    EXPECT_EQ(server_->scalar("SELECT status || '|' || note FROM integration_runs WHERE company_id = ?1 AND "
                              "integration_id = 'nope'",
                              {company_}),
              R"(error|NotFound { entity: "Integration", id: "nope" })");
    const auto id = create("shopify", "{}", "{}");
    // Provider names are matched with regard to case, so 'Shopify' is not the known 'shopify'. The
    // name is set by SQL, after a normal create.
    server_->exec("UPDATE integrations SET provider = 'Shopify' WHERE company_id = ?1 AND id = ?2", {company_, id});
    EXPECT_EQ(sync(id).body, R"({"error_key":"error.connector.not_implemented"})");
    EXPECT_EQ(test_connection(id).body, R"({"error_key":"error.connector.not_implemented"})");
}

TEST_F(ShopSyncTest, OrdersWithoutIdOrWithAnUnreadablePriceAreSkippedAndTheRestIsBooked) {
    // Only order 20 can be booked. Order 17 has its id as a string and not as an integer, order 18
    // has a price that is no number, and order 19 has no lines.
    ProviderFake shop(json_answer(200, R"({"orders":[
      {"id": "17", "updated_at": "2024-06-01T00:00:00+02:00", "line_items": [{"title": "A", "price": "1.00"}]},
      {"id": 18, "updated_at": "2024-06-02T10:00:00+02:00", "email": "x@example.nl", "order_number": 1018,
       "line_items": [{"title": "Kapot", "quantity": 1, "price": "abc"}]},
      {"id": 19, "updated_at": "2024-06-03T10:00:00+02:00", "email": "", "order_number": 1019, "line_items": []},
      {"id": 20, "updated_at": "2024-06-04T10:00:00+02:00", "email": "y@example.nl", "order_number": 1020,
       "currency": "USD", "created_at": "2024-06-04T09:00:00+02:00",
       "line_items": [{"title": "Boek", "quantity": 2, "price": "19.95", "tax_lines": [{"rate": 0.09}]}]}
    ]})"));
    const auto id = create("shopify", fmt::format(R"({{"base_url":"{}//"}})", shop.base()),
                           R"({"access_token":"shpat_1"})");
    auto res = sync(id);
    // The three skipped orders are counted, but only the one with the unreadable price is named in
    // the note, with its key.
    EXPECT_EQ(res.body,
              R"~({"note":"1 orders; overgeslagen: shopify-order-18 (error.invoice.invalid_price)","processed":1,)~"
              R"("skipped":3,"status":"synced"})");
    EXPECT_EQ(shop.requests().at(0).target, "/admin/api/2024-01/orders.json?status=any&order=updated_at+asc&limit=50");
    EXPECT_EQ(shop.requests().at(0).header("X-Shopify-Access-Token"), "shpat_1");
    EXPECT_EQ(count("invoices"), "1");
    // The currency comes from the order, and the issue date is the date part of created_at.
    EXPECT_EQ(scalar("SELECT currency || '|' || reference || '|' || issue_date FROM invoices WHERE company_id = ?1"),
              "USD|Shopify #1020|2024-06-04");
    // No relation for the order without id; one for the order without lines.
    EXPECT_EQ(count("external_refs", "entity_type = 'relation' AND external_ref LIKE 'shopify-cust-order-%'"), "1");
    // Skipped orders do not hold the cursor back: it moves to the updated_at of order 20, past
    // orders 18 and 19.
    EXPECT_EQ(cursor(id), "2024-06-04T10:00:00+02:00");

    sync(id);
    // The stored cursor returns as updated_at_min, with the plus of its offset sent as %2B.
    EXPECT_EQ(shop.requests().at(1).target,
              "/admin/api/2024-01/orders.json?status=any&order=updated_at+asc&limit=50"
              "&updated_at_min=2024-06-04T10%3A00%3A00%2B02%3A00");
    EXPECT_EQ(count("invoices"), "1");
}

TEST_F(ShopSyncTest, LightspeedBooksPaidSalesWithOneRelationPerTill) {
    // A sale id may be a string or an integer, so "A-17" and 981 are booked and 4.5 is skipped.
    // The registers " 7 " and "7" are the same till once trimmed.
    ProviderFake till(json_answer(200, R"({"sales":[
      {"id": "A-17", "completed_at": "2024-05-01T10:00:00+02:00", "register": " 7 ", "receipt_number": "",
       "lines": [{"description": "Koffie", "quantity": 2, "unit_price": 2.5}]},
      {"id": 981, "completed_at": "2024-05-01T11:00:00+02:00", "register": "7", "receipt_number": "R-981",
       "lines": [{"description": "Thee", "quantity": 1, "unit_price": "3.00"}]},
      {"id": 4.5, "completed_at": "2024-05-01T12:00:00+02:00", "lines": [{"description": "X", "unit_price": "1"}]}
    ]})"));
    const auto id = create("lightspeed", fmt::format(R"({{"base_url":"{}"}})", till.base()), R"({"api_token":"lt"})");
    EXPECT_EQ(sync(id).body, R"({"note":"2 verkopen","processed":2,"skipped":1,"status":"synced"})");
    EXPECT_EQ(till.requests().at(0).target, "/api/v1/sales?status=completed&order=completed_at+asc");
    EXPECT_EQ(till.requests().at(0).header("Authorization"), "Bearer lt");
    // Till sales are booked as paid and with VAT included, without mark_paid in the configuration.
    EXPECT_EQ(count("invoices", "status = 'paid' AND prices_include_vat = 1"), "2");
    EXPECT_EQ(count("external_refs", "entity_type = 'document' AND external_ref IN ('lightspeed-sale-A-17', "
                                     "'lightspeed-sale-981')"),
              "2");
    // One shared relation for both sales; an untrimmed register would have given two.
    EXPECT_EQ(count("relations", "name = 'Kassaverkoop'"), "1");
    EXPECT_EQ(scalar("SELECT unit_price FROM invoice_lines WHERE company_id = ?1 AND description = 'Koffie'"), "2.50");
    // GROUP_CONCAT puts all references into the single value that scalar returns, in the order of
    // the inner query. The first sale has an empty receipt number, so its reference falls back to
    // the sale id.
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(reference, ',') FROM (SELECT reference FROM invoices WHERE company_id = ?1 "
                     "ORDER BY reference)"),
              "Kassa A-17,Kassa R-981");
}

TEST_F(ShopSyncTest, TwoRunsAtOnceBookEachOrderOnce) {
    ProviderFake shop(json_answer(200, woo_orders));
    const auto id = woo(shop);
    // With the answers held, the first run is stuck at the shop while the second starts, so
    // neither can find the orders already booked by a finished run.
    shop.receiver().hold();
    std::thread first([&] { sync(id); });
    // Makes sure the first run has sent its request before the second thread begins.
    shop.receiver().wait_for(1);
    std::thread second([&] { sync(id); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shop.receiver().release();
    first.join();
    second.join();
    // The second run is neither refused nor merged with the first: both ask the shop, and both are
    // recorded below with 2 processed.
    EXPECT_EQ(shop.requests().size(), 2u);
    EXPECT_EQ(count("invoices"), "2");
    // Booking an order twice would show here as a second payment for #1102.
    EXPECT_EQ(count("payments"), "1");
    EXPECT_EQ(count("integration_runs", "status = 'ok' AND processed = 2"), "2");
}

TEST_F(ShopSyncTest, TheConnectionTestSendsOneAuthenticatedRequestAndChangesNothing) {
    // A 200 with an unreadable body still passes, so the connection test judges the status and
    // does not need order data.
    ProviderFake shop([](const ReceivedRequest&) { return ScriptedReply{200, "not json", {}}; });
    // Inactive on purpose: the connection can still be tested by hand.
    const auto shopify = create("shopify", fmt::format(R"({{"base_url":"{}//"}})", shop.base()),
                                R"({"access_token":"shpat_1"})", R"("active":false)");
    EXPECT_EQ(test_connection(shopify).body, R"({"status":"ok"})");
    // The same address as a sync uses, but with a limit of 1 in place of 50.
    EXPECT_EQ(shop.requests().at(0).target, "/admin/api/2024-01/orders.json?status=any&order=updated_at+asc&limit=1");
    EXPECT_EQ(shop.requests().at(0).header("X-Shopify-Access-Token"), "shpat_1");

    const auto woo = create("woocommerce", fmt::format(R"({{"base_url":"{}"}})", shop.base()), R"({"consumer_key":"k"})");
    test_connection(woo);
    // The missing consumer secret counts as empty, which gives the Base64 of "k:".
    EXPECT_EQ(shop.requests().at(1).header("Authorization"), "Basic azo=");
    const auto mollie = create("mollie", fmt::format(R"({{"api_base":"{}/"}})", shop.base()), R"({"api_key":"test_x"})");
    test_connection(mollie);
    // The payment providers read api_base where the shops read base_url; its trailing slash is
    // stripped too.
    EXPECT_EQ(shop.requests().at(2).target, "/v2/payments?limit=1");
    EXPECT_EQ(shop.requests().at(2).header("Authorization"), "Bearer test_x");
    const auto stripe = create("stripe", fmt::format(R"({{"api_base":"{}"}})", shop.base()), "{}");
    test_connection(stripe);
    EXPECT_EQ(shop.requests().at(3).target, "/v1/charges?limit=1");
    // Sent as "Bearer " with the empty key; a receiver drops the trailing blank.
    EXPECT_EQ(shop.requests().at(3).header("Authorization"), "Bearer");

    // From here the same fake refuses, so the integration that passed above must now fail.
    shop.answer(json_answer(401, "{}"));
    EXPECT_EQ(test_connection(shopify).body, R"({"error_key":"error.connector.test_failed"})");
    // Neither the passed nor the failed tests leave a run record or touch the sync status of an
    // integration.
    EXPECT_EQ(count("integration_runs"), "0");
    EXPECT_EQ(count("integrations", "last_status IS NOT NULL OR last_sync_at IS NOT NULL"), "0");
    EXPECT_EQ(test_connection("nope").body, R"({"error_key":"error.not_found"})");
}

}  // namespace
}  // namespace quorvane::testing

namespace quorvane::testing {
namespace {

// The shop answers with a valid empty list, so the only thing that can fail here is the recording
// of the run.
TEST(RunRecordingTest, ARunThatCannotBeRecordedIsAnsweredAsAFailureAndLogged) {
    LogCapture log;
    ProviderFake shop(json_answer(200, "[]"));
    TestServer server([](web::StartupConfig& c) { c.single_user = true; });
    auto created = server.post_json(
        "/api/v1/integrations",
        fmt::format(R"({{"provider":"woocommerce","name":"W","config":{{"base_url":"{}"}}}})", shop.base()));
    const auto id = created.json().at("id").get<std::string>();
    // With the table gone, the insert of the run record fails after the provider has already
    // answered.
    server.exec("DROP TABLE integration_runs");
    auto res = server.post_json("/api/v1/integrations/" + id + "/sync", "{}");
    // A 500 and not the 400 of provider errors, since the fault lies with the server's own
    // storage.
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, R"({"error_key":"error.internal"})");
    EXPECT_EQ(server.scalar("SELECT last_sync_at IS NULL FROM integrations"), "1");  // rolled back together
    // The log names the company and the integration, because the response carries only a general
    // key.
    EXPECT_NE(log.text().find(fmt::format("synchronisatie default/{} niet vastgelegd", id)), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("ERROR"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::testing
