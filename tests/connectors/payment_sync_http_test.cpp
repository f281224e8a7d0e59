// Payment connectors through the real server against local fakes of Mollie and
// Stripe: paging until a payment booked before, booking each payment once, and
// the payments that are skipped for their currency, amount or invoice.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "connectors_fixture.hpp"
#include "provider_fake.hpp"

namespace quorvane::testing {
namespace {

using nlohmann::json;

// A paid Mollie payment of 1.00 on invoice `number`.
json mollie_payment(int n, const std::string& number) {
    return {{"resource", "payment"},
            {"id", fmt::format("tr_{}", n)},
            {"mode", "test"},
            {"status", "paid"},
            {"amount", {{"value", "1.00"}, {"currency", "EUR"}}},
            {"description", "Factuur " + number},
            {"paidAt", "2024-05-01T12:00:00+02:00"},
            {"metadata", nullptr}};
}

// The value of `name` in the query of a request target, or "".
std::string query_value_of(const std::string& target, const std::string& name) {
    const auto query = target.substr(target.find('?') + 1);
    for (auto start = std::size_t{0}; start <= query.size();) {
        const auto end = std::min(query.find('&', start), query.size());
        const auto pair = query.substr(start, end - start);
        if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return "";
}

// Mollie's list, newest first, `page` payments a page, linked by `from`.
Answer mollie_pages(std::vector<json> payments, std::size_t page, const std::string& base) {
    return [payments = std::move(payments), page, base](const ReceivedRequest& request) {
        const std::string from = query_value_of(request.target, "from");
        std::size_t at = 0;
        while (!from.empty() && at < payments.size() && payments[at].at("id") != from) ++at;
        json body{{"count", 0}, {"_embedded", {{"payments", json::array()}}}, {"_links", {{"next", nullptr}}}};
        for (std::size_t i = at; i < payments.size() && i < at + page; ++i)
            body["_embedded"]["payments"].push_back(payments[i]);
        body["count"] = body["_embedded"]["payments"].size();
        if (at + page < payments.size())
            body["_links"]["next"] = {
                {"href", fmt::format("{}/v2/payments?from={}&limit=100", base, payments[at + page].at("id").get<std::string>())},
                {"type", "application/hal+json"}};
        return ScriptedReply{200, body.dump(), {{"Content-Type", "application/hal+json"}}};
    };
}

class PaymentSyncTest : public ConnectorsTest {};

TEST_F(PaymentSyncTest, MolliePagesOnUntilABookedPaymentAndBooksEachOnce) {
    const auto number = numbered_invoice("1000.00");
    ProviderFake mollie;
    std::vector<json> payments;
    for (int n = 250; n >= 1; --n) payments.push_back(mollie_payment(n, number));
    mollie.answer(mollie_pages(payments, 100, mollie.base()));
    const auto id = create("mollie", fmt::format(R"({{"api_base":"{}"}})", mollie.base()), R"({"api_key":"test_m"})");

    EXPECT_EQ(sync(id).body, R"~({"note":"250 betaling(en)","processed":250,"skipped":0,"status":"synced"})~");
    const auto requests = mollie.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/v2/payments?limit=100");
    EXPECT_EQ(requests[1].target, "/v2/payments?limit=100&from=tr_150");
    EXPECT_EQ(requests[2].target, "/v2/payments?limit=100&from=tr_50");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer test_m");
    EXPECT_EQ(count("payments", "method = 'mollie' AND amount = '1.00' AND paid_on = '2024-05-01'"), "250");
    EXPECT_EQ(count("external_refs", "entity_type = 'mollie_payment'"), "250");

    // Two new payments on top: one page, stopped by the first booked one.
    payments.insert(payments.begin(), {mollie_payment(252, number), mollie_payment(251, number)});
    mollie.answer(mollie_pages(payments, 100, mollie.base()));
    EXPECT_EQ(sync(id).body, R"~({"note":"2 betaling(en)","processed":2,"skipped":0,"status":"synced"})~");
    EXPECT_EQ(mollie.requests().size(), 4u);
    EXPECT_EQ(count("payments"), "252");
    EXPECT_EQ(scalar("SELECT last_cursor FROM integrations WHERE company_id = ?1"), "NULL");
}

TEST_F(PaymentSyncTest, MollieSkipsWhatItCannotBookAndPassesOverWhatIsNotPaid) {
    const auto number = numbered_invoice("100.00");  // 121.00 with VAT
    auto open = mollie_payment(1, number);
    open["status"] = "open";
    auto dollars = mollie_payment(2, number);
    dollars["amount"]["currency"] = "USD";
    auto unreadable = mollie_payment(3, number);
    unreadable["amount"]["value"] = "12,50";
    auto unknown = mollie_payment(4, "2099-9999");
    auto no_id = mollie_payment(5, number);
    no_id.erase("id");
    auto good = mollie_payment(6, number);
    good["amount"]["value"] = "121.00";
    good["description"] = "iets";
    good["metadata"] = {{"invoice_number", " " + number + " "}};
    ProviderFake mollie(json_answer(
        200, json{{"_embedded", {{"payments", {open, dollars, unreadable, unknown, no_id, good}}}}}.dump()));
    const auto id = create("mollie", fmt::format(R"({{"api_base":"{}/"}})", mollie.base()), R"({"api_key":"k"})");

    auto res = sync(id).json();
    EXPECT_EQ(res.at("processed"), 1);
    EXPECT_EQ(res.at("skipped"), 4);
    const std::string note = res.at("note");
    EXPECT_TRUE(note.starts_with("1 betaling(en); overgeslagen: tr_2 (valuta USD wijkt af van de factuur (EUR)), tr_3 ("))
        << note;
    EXPECT_EQ(count("payments"), "1");
    EXPECT_EQ(scalar("SELECT status FROM invoices WHERE company_id = ?1"), "paid");
    EXPECT_EQ(mollie.requests().size(), 1u);

    auto again = sync(id).json();
    EXPECT_EQ(again.at("processed"), 0);
    EXPECT_EQ(again.at("skipped"), 4);
    EXPECT_EQ(count("payments"), "1");
}

TEST_F(PaymentSyncTest, StripeUsesMinorUnitsPagesWithStartingAfterAndSkipsNegativeAmounts) {
    const auto number = numbered_invoice("100.00");
    const auto charge = [&](const std::string& id, json amount, const std::string& currency) {
        return json{{"id", id},           {"object", "charge"},     {"status", "succeeded"}, {"paid", true},
                    {"amount", amount},   {"currency", currency},   {"created", 1714600800},
                    {"description", "Invoice " + number}, {"metadata", json::object()}};
    };
    ProviderFake stripe([&](const ReceivedRequest& request) {
        const bool second = request.target.find("starting_after=ch_2") != std::string::npos;
        json page = second ? json{{"object", "list"}, {"has_more", false}, {"data", {charge("ch_3", 500, "jpy")}}}
                           : json{{"object", "list"},
                                  {"has_more", true},
                                  {"data", {charge("ch_1", 1999, "eur"), charge("ch_2", -500, "eur")}}};
        return ScriptedReply{200, page.dump(), {{"Content-Type", "application/json"}}};
    });
    const auto id = create("stripe", fmt::format(R"({{"api_base":"{}"}})", stripe.base()), R"({"secret_key":"sk_1"})");
    auto res = sync(id).json();
    EXPECT_EQ(res.at("processed"), 1);
    EXPECT_EQ(res.at("skipped"), 2);  // the negative amount, and the yen on a euro invoice
    ASSERT_EQ(stripe.requests().size(), 2u);
    EXPECT_EQ(stripe.requests()[0].target, "/v1/charges?limit=100");
    EXPECT_EQ(stripe.requests()[1].target, "/v1/charges?limit=100&starting_after=ch_2");
    EXPECT_EQ(stripe.requests()[0].header("Authorization"), "Bearer sk_1");
    EXPECT_EQ(scalar("SELECT amount || '|' || paid_on || '|' || method || '|' || reference FROM payments WHERE "
                     "company_id = ?1"),
              "19.99|2024-05-01|stripe|ch_1");
    EXPECT_EQ(scalar("SELECT status FROM invoices WHERE company_id = ?1"), "partially_paid");

    EXPECT_EQ(sync(id).json().at("processed"), 0);
    EXPECT_EQ(count("payments"), "1");
}

}  // namespace
}  // namespace quorvane::testing
