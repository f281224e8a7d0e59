// Payment connectors through the real server against local fakes of Mollie and
// Stripe: paging until a payment booked before, booking each payment once, the
// payments that are skipped for their currency, amount or invoice, and what is
// booked of authorised and refunded ones.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connectors_fixture.hpp"
#include "provider_fake.hpp"

namespace quorvane::testing {
namespace {

using nlohmann::json;

// A paid Mollie payment of 1.00 on invoice `number`.
json mollie_payment(int n, const std::string& number) {
    // With null metadata, the description is what carries the invoice number here. A test that
    // wants the metadata path has to set that member itself.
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
    // Without a '?' `find` gives npos, and npos + 1 wraps to 0, so the whole target is then
    // searched as if it were a query.
    const auto query = target.substr(target.find('?') + 1);
    // In "limit=100&from=tr_150" the first pair ends at 9, so the next starts at 10 and yields
    // "tr_150" for `from`. After the last pair `end` is the size, and `end + 1` ends the loop.
    // Values are returned as sent, without percent-decoding.
    for (auto start = std::size_t{0}; start <= query.size();) {
        const auto end = std::min(query.find('&', start), query.size());
        const auto pair = query.substr(start, end - start);
        // The '=' is part of the comparison so that a longer parameter name with the same
        // beginning does not match.
        if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return "";
}

// Mollie's list, newest first, `page` payments a page, linked by `from`.
Answer mollie_pages(std::vector<json> payments, std::size_t page, const std::string& base) {
    // The answer owns its copy of the list. A test that changes its own vector afterwards must
    // install a new answer before the fake serves the change.
    return [payments = std::move(payments), page, base](const ReceivedRequest& request) {
        const std::string from = query_value_of(request.target, "from");
        // The page starts at the payment named by `from`, that payment included. Without `from` it
        // starts at 0; an id that is not in the list runs to the end and gives an empty page with
        // no next link.
        std::size_t at = 0;
        while (!from.empty() && at < payments.size() && payments[at].at("id") != from) ++at;
        // `payments` is an explicit array so that an empty page still holds [] there. The null
        // `next` stays unless a further page exists.
        json body{{"count", 0}, {"_embedded", {{"payments", json::array()}}}, {"_links", {{"next", nullptr}}}};
        for (std::size_t i = at; i < payments.size() && i < at + page; ++i)
            body["_embedded"]["payments"].push_back(payments[i]);
        body["count"] = body["_embedded"]["payments"].size();
        // With 250 payments and pages of 100, the page at 0 links to index 100 (tr_150) and the
        // page at 100 to index 200 (tr_50). At 200 the sum is 300, past the end, so `next` stays
        // null and paging stops.
        if (at + page < payments.size())
            body["_links"]["next"] = {
                {"href", fmt::format("{}/v2/payments?from={}&limit=100", base, payments[at + page].at("id").get<std::string>())},
                {"type", "application/hal+json"}};
        return ScriptedReply{200, body.dump(), {{"Content-Type", "application/hal+json"}}};
    };
}

// One provider record on an invoice of its own, and what a run books for it.
struct BookingCase {
    // Shown through SCOPED_TRACE when a check of this case fails.
    const char* name;
    const char* currency;  // of the invoice
    json changes;          // merged into the provider's record (null removes a member)
    // More than one payment on the invoice would appear here joined by spaces, so a double booking
    // does not match a single amount.
    const char* booked;    // the amounts booked on the invoice, "" for none
    const char* status;    // the invoice's status after the run
};

// Adds one table-driven run to the connectors fixture: every case gets its own invoice and record,
// all records go out in one list, and the invoices are checked one by one afterwards.
class PaymentSyncTest : public ConnectorsTest {
protected:
    // Serves one record per case, each built by `record` for its invoice's number
    // and its position, runs `provider` once and checks every invoice.
    void expect_bookings(const std::string& provider, const std::string& credentials,
                         const std::vector<BookingCase>& cases,
                         const std::function<json(const std::string&, std::size_t)>& record,
                         const std::function<json(json)>& list) {
        // Runs parallel to `cases`: the number at index i belongs to case i, which the checks
        // after the run rely on.
        std::vector<std::string> numbers;
        json records = json::array();
        int booked = 0;
        for (const auto& c : cases) {
            // The invoice comes first because the record has to quote its number.
            numbers.push_back(numbered_invoice("100.00", c.currency));
            // The size is read after the push, so positions count from 1 and differ per case; the
            // record builders put them in their ids.
            auto one = record(numbers.back(), numbers.size());
            // A merge patch goes into nested objects: {"amountRefunded":{"value":"21.00"}} changes
            // the value and leaves the currency beside it alone. A null removes the member instead
            // of storing null.
            one.merge_patch(c.changes);
            records.push_back(std::move(one));
            // A case that expects any amount adds one to the expected `processed`, so this assumes
            // at most one payment per invoice.
            booked += std::string(c.booked).empty() ? 0 : 1;
        }
        // The fake is built once the records are complete, and before the integration, whose
        // configuration needs its address.
        ProviderFake fake(json_answer(200, list(std::move(records)).dump()));
        const auto id = create(provider, fmt::format(R"({{"api_base":"{}"}})", fake.base()), credentials);

        const auto run = sync(id).json();
        EXPECT_EQ(run.at("processed"), booked);
        EXPECT_EQ(run.at("skipped"), 0);  // passed over, counted nowhere
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            // The left join keeps an invoice without payments in the result. `group_concat` is
            // NULL for it, and NULL would swallow the whole concatenation, hence the COALESCE:
            // such a case reads "|sent".
            EXPECT_EQ(server_->scalar("SELECT COALESCE(group_concat(p.amount, ' '), '') || '|' || i.status "
                                      "FROM invoices i LEFT JOIN payments p "
                                      "ON p.company_id = i.company_id AND p.invoice_id = i.id "
                                      "WHERE i.company_id = ?1 AND i.number = ?2 GROUP BY i.id",
                                      {company_, numbers[i]}),
                      fmt::format("{}|{}", cases[i].booked, cases[i].status));
        }
    }
};

TEST_F(PaymentSyncTest, MolliePagesOnUntilABookedPaymentAndBooksEachOnce) {
    // Large enough that 252 payments of 1.00 never settle the invoice.
    const auto number = numbered_invoice("1000.00");
    // Built without an answer of its own, because the next links need its address, which exists
    // only once it is there.
    ProviderFake mollie;
    std::vector<json> payments;
    // Counts down since the list must be newest first: tr_250 at index 0, tr_1 at the end.
    for (int n = 250; n >= 1; --n) payments.push_back(mollie_payment(n, number));
    mollie.answer(mollie_pages(payments, 100, mollie.base()));
    const auto id = create("mollie", fmt::format(R"({{"api_base":"{}"}})", mollie.base()), R"({"api_key":"test_m"})");

    // The ~ delimiter is needed because the text holds `(en)"`, whose `)"` would end a plain raw
    // string early.
    EXPECT_EQ(sync(id).body, R"~({"note":"250 betaling(en)","processed":250,"skipped":0,"status":"synced"})~");
    const auto requests = mollie.requests();
    // 250 payments at 100 a page make pages of 100, 100 and 50.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/v2/payments?limit=100");
    // The fake's link has `from` before `limit`, while the request has them the other way round:
    // the id is taken from the link and the request is built anew, rather than the link being
    // followed as it stands.
    EXPECT_EQ(requests[1].target, "/v2/payments?limit=100&from=tr_150");
    EXPECT_EQ(requests[2].target, "/v2/payments?limit=100&from=tr_50");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer test_m");
    EXPECT_EQ(count("payments", "method = 'mollie' AND amount = '1.00' AND paid_on = '2024-05-01'"), "250");
    // One reference per payment is stored next to the booking, matching the 250 payments above.
    EXPECT_EQ(count("external_refs", "entity_type = 'mollie_payment'"), "250");

    // Two new payments on top: one page, stopped by the first booked one.
    payments.insert(payments.begin(), {mollie_payment(252, number), mollie_payment(251, number)});
    // The earlier answer still holds the old 250, so the grown list has to be installed again.
    mollie.answer(mollie_pages(payments, 100, mollie.base()));
    EXPECT_EQ(sync(id).body, R"~({"note":"2 betaling(en)","processed":2,"skipped":0,"status":"synced"})~");
    // The count runs on over both syncs: three requests before and one now. This page holds tr_252
    // to tr_153 and does carry a next link, but tr_250 was booked already, so the link is not
    // used.
    EXPECT_EQ(mollie.requests().size(), 4u);
    EXPECT_EQ(count("payments"), "252");
    // No cursor is stored for this integration; the second run stopped on the booked payment
    // alone.
    EXPECT_EQ(scalar("SELECT last_cursor FROM integrations WHERE company_id = ?1"), "NULL");
}

TEST_F(PaymentSyncTest, MollieSkipsWhatItCannotBookAndPassesOverWhatIsNotPaid) {
    const auto number = numbered_invoice("100.00");  // 121.00 with VAT
    // Not paid, so it is passed over and appears in neither count below.
    auto open = mollie_payment(1, number);
    open["status"] = "open";
    auto dollars = mollie_payment(2, number);
    dollars["amount"]["currency"] = "USD";
    auto unreadable = mollie_payment(3, number);
    // A decimal comma does not read as an amount.
    unreadable["amount"]["value"] = "12,50";
    // No invoice in this test has this number.
    auto unknown = mollie_payment(4, "2099-9999");
    auto no_id = mollie_payment(5, number);
    no_id.erase("id");
    auto good = mollie_payment(6, number);
    good["amount"]["value"] = "121.00";
    // The description no longer holds a number, so the match must come from the metadata, and the
    // spaces around the number there must not prevent it.
    good["description"] = "iets";
    good["metadata"] = {{"invoice_number", " " + number + " "}};
    // The body has neither `count` nor `_links`; a list without a next link counts as the last
    // page, which the single request below confirms.
    ProviderFake mollie(json_answer(
        200, json{{"_embedded", {{"payments", {open, dollars, unreadable, unknown, no_id, good}}}}}.dump()));
    // The configured address ends in a slash here, unlike in the other tests, and the run must
    // still reach the fake.
    const auto id = create("mollie", fmt::format(R"({{"api_base":"{}/"}})", mollie.base()), R"({"api_key":"k"})");

    auto res = sync(id).json();
    EXPECT_EQ(res.at("processed"), 1);
    // These are tr_2 for its currency, tr_3 for its amount, tr_4 for its invoice and the payment
    // without an id.
    EXPECT_EQ(res.at("skipped"), 4);
    const std::string note = res.at("note");
    // Only the beginning is compared. It fixes the order, which is that of the list, and the
    // currency wording, but not the reason given for tr_3.
    EXPECT_TRUE(note.starts_with("1 betaling(en); overgeslagen: tr_2 (valuta USD wijkt af van de factuur (EUR)), tr_3 ("))
        << note;
    EXPECT_EQ(count("payments"), "1");
    EXPECT_EQ(scalar("SELECT status FROM invoices WHERE company_id = ?1"), "paid");
    EXPECT_EQ(mollie.requests().size(), 1u);

    // Skipped payments are not remembered as done, so the same four are reported again. The booked
    // one stands last in the list, behind all of them.
    auto again = sync(id).json();
    EXPECT_EQ(again.at("processed"), 0);
    EXPECT_EQ(again.at("skipped"), 4);
    EXPECT_EQ(count("payments"), "1");
}

TEST_F(PaymentSyncTest, StripeUsesMinorUnitsPagesWithStartingAfterAndSkipsNegativeAmounts) {
    const auto number = numbered_invoice("100.00");
    // `amount` is in the currency's smallest unit: 1999 is 19.99 euro, while 500 in yen is 500.
    const auto charge = [&](const std::string& id, json amount, const std::string& currency) {
        return json{{"id", id},           {"object", "charge"},     {"status", "succeeded"}, {"paid", true},
                    {"amount", amount},   {"currency", currency},   {"created", 1714600800},
                    {"description", "Invoice " + number}, {"metadata", json::object()}};
    };
    // The answer refers to `charge`, which refers to `number`. Both are declared before the fake
    // and so outlive it.
    ProviderFake stripe([&](const ReceivedRequest& request) {
        // ch_2 is the last charge of the first page. It is refused for its amount and still has to
        // serve as the starting point for the next page.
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
    // The time in `created` is 22:00 UTC, already 2 May at +02:00, so the expected date is the UTC
    // one.
    EXPECT_EQ(scalar("SELECT amount || '|' || paid_on || '|' || method || '|' || reference FROM payments WHERE "
                     "company_id = ?1"),
              "19.99|2024-05-01|stripe|ch_1");
    // 19.99 of the 121.00 due leaves the invoice open for the rest.
    EXPECT_EQ(scalar("SELECT status FROM invoices WHERE company_id = ?1"), "partially_paid");

    EXPECT_EQ(sync(id).json().at("processed"), 0);
    EXPECT_EQ(count("payments"), "1");
}

// A charge as Stripe's API lists it: 121.00 euro, captured, nothing refunded.
json stripe_charge(const std::string& number, std::size_t n) {
    // The position keeps ids apart within one list; equal ids would be taken for the same payment,
    // which is booked once.
    const std::string id = fmt::format("ch_3MmlLrLkdIwHu7ix0snN0B{:02}", n);
    auto charge = json::parse(R"({
      "object": "charge", "amount": 12100, "amount_captured": 12100, "amount_refunded": 0,
      "application": null, "application_fee": null, "application_fee_amount": null,
      "balance_transaction": "txn_3MmlLrLkdIwHu7ix0uke3Ezy",
      "billing_details": {"address": {"city": null, "country": null, "line1": null, "line2": null,
                                      "postal_code": null, "state": null},
                          "email": null, "name": null, "phone": null},
      "calculated_statement_descriptor": "Stripe", "captured": true, "created": 1679090539,
      "currency": "eur", "customer": null, "disputed": false, "failure_code": null, "failure_message": null,
      "fraud_details": {}, "invoice": null, "livemode": false, "metadata": {},
      "outcome": {"network_status": "approved_by_network", "reason": null, "risk_level": "normal",
                  "risk_score": 32, "seller_message": "Payment complete.", "type": "authorized"},
      "paid": true, "payment_intent": null, "payment_method": "card_1MmlLrLkdIwHu7ixIJwEWSNR",
      "payment_method_details": {"card": {"brand": "visa", "country": "US", "exp_month": 3, "exp_year": 2024,
                                          "funding": "credit", "last4": "4242", "network": "visa"},
                                 "type": "card"},
      "receipt_email": null, "refunded": false,
      "refunds": {"object": "list", "data": [], "has_more": false, "total_count": 0},
      "status": "succeeded"})");
    // The final `true` merges nested objects: `refunds` gains its `url` and keeps `data`,
    // `has_more` and `total_count`. Without it the whole member would be replaced.
    charge.update({{"id", id},
                   {"description", "Invoice " + number},
                   {"receipt_url", "https://pay.stripe.com/receipts/" + id},
                   {"refunds", {{"url", "/v1/charges/" + id + "/refunds"}}}},
                  true);
    return charge;
}

// What counts is the captured amount less the refunded one: 12100 - 2100 = 10000, booked as
// 100.00, and for yen 121 - 21 = 100, booked without decimals. The `refunded` flag alone is enough
// to book nothing, even with `amount_refunded` at 0.
TEST_F(PaymentSyncTest, StripeBooksOnlyTheCapturedMoneyThatWasNotRefunded) {
    // Each invoice is 100.00 with 21% VAT: 121.00 euro or yen.
    const std::vector<BookingCase> cases{
        {"captured, nothing refunded", "EUR", json::object(), "121.00", "paid"},
        {"only authorised", "EUR", {{"captured", false}, {"amount_captured", 0}}, "", "sent"},
        {"refunded flag", "EUR", {{"refunded", true}}, "", "sent"},
        {"partly refunded", "EUR", {{"amount_refunded", 2100}}, "100.00", "partially_paid"},
        {"refunded in full by amount", "EUR", {{"amount_refunded", 12100}}, "", "sent"},
        {"yen in minor units, partly refunded",
         "JPY",
         {{"currency", "jpy"}, {"amount", 121}, {"amount_captured", 121}, {"amount_refunded", 21}},
         "100",
         "partially_paid"},
    };
    // `has_more` is false, so the one list is the whole run.
    expect_bookings("stripe", R"({"secret_key":"sk_test_1"})", cases, stripe_charge, [](json charges) {
        return json{{"object", "list"}, {"url", "/v1/charges"}, {"has_more", false}, {"data", std::move(charges)}};
    });
}

// A payment as Mollie's API lists it: 121.00 euro, paid by iDEAL, nothing refunded.
json mollie_ideal_payment(const std::string& number, std::size_t n) {
    const std::string id = fmt::format("tr_7UhSN1zu{:02}", n);
    auto payment = json::parse(R"({
      "resource": "payment", "mode": "live", "createdAt": "2024-03-20T09:13:37+00:00",
      "amount": {"value": "121.00", "currency": "EUR"}, "method": "ideal", "metadata": null,
      "status": "paid", "paidAt": "2024-03-20T09:14:37+00:00",
      "amountRefunded": {"value": "0.00", "currency": "EUR"},
      "amountRemaining": {"value": "121.00", "currency": "EUR"},
      "locale": "nl_NL", "countryCode": "NL", "profileId": "pfl_QkEhN94Ba", "sequenceType": "oneoff",
      "redirectUrl": "https://webshop.example.org/order/12345",
      "settlementAmount": {"value": "121.00", "currency": "EUR"},
      "details": {"consumerName": "T. TEST", "consumerAccount": "NL17RABO0213698412", "consumerBic": "RABONL2U"}})");
    // No merge flag is needed here, since none of these members is in the parsed text.
    payment.update(
        {{"id", id},
         {"description", "Factuur " + number},
         {"_links",
          {{"self", {{"href", "https://api.mollie.com/v2/payments/" + id}, {"type", "application/hal+json"}}}}}});
    return payment;
}

// `amountRemaining` stays at 121.00 in every case, so the 100.00 of the partial refund has to come
// from 121.00 - 21.00. A refund given as a number instead of a text does not read and counts as
// nothing refunded.
TEST_F(PaymentSyncTest, MollieBooksTheAmountLessWhatWasRefunded) {
    const std::vector<BookingCase> cases{
        {"nothing refunded", "EUR", json::object(), "121.00", "paid"},
        {"no amountRefunded", "EUR", {{"amountRefunded", nullptr}}, "121.00", "paid"},
        {"partly refunded", "EUR", {{"amountRefunded", {{"value", "21.00"}}}}, "100.00", "partially_paid"},
        {"refunded in full", "EUR", {{"amountRefunded", {{"value", "121.00"}}}}, "", "sent"},
        {"refund that does not read", "EUR", {{"amountRefunded", {{"value", 21}}}}, "121.00", "paid"},
    };
    expect_bookings("mollie", R"({"api_key":"live_1"})", cases, mollie_ideal_payment, [](json payments) {
        // Members in a braced list are evaluated in order, so the size is read before the payments
        // are moved away. Swapping these two would give a wrong count.
        return json{{"count", payments.size()},
                    {"_embedded", {{"payments", std::move(payments)}}},
                    {"_links", {{"next", nullptr}, {"previous", nullptr}}}};
    });
}

// However a payment with an amount comes in -- the payment route, a Mollie
// payment, a Stripe charge -- an amount of zero or below is refused with the one
// key of the payment itself, and nothing is written on the invoice.
TEST_F(PaymentSyncTest, EveryWayInRefusesAnAmountNotAboveZeroWithOneKey) {
    // Pays `amount` (as that way writes it) on the invoice `number`; the refusal key.
    using Way = std::function<std::string(const std::string& number, const json& amount)>;
    // Searches from the back because "betaling(en)" has a parenthesis of its own earlier in the
    // note. The length leaves out the opening and the closing one: "x (abc)" has size 7 and open
    // 2, which gives 3 characters, "abc".
    const auto key_in_note = [](const std::string& note) {
        const auto open = note.rfind('(');
        return open == std::string::npos ? note : note.substr(open + 1, note.size() - open - 2);
    };
    // The route wants the invoice's id, so it is looked up by number first. Any status but 400
    // returns the whole body, which then shows up in the failed comparison.
    const Way route = [&](const std::string& number, const json& amount) {
        const auto id = server_->scalar("SELECT id FROM invoices WHERE company_id = ?1 AND number = ?2",
                                        {company_, number});
        const auto res = server_->post_json(at("invoices/" + id + "/payments"), json{{"amount", amount}}.dump());
        return res.status == 400 ? res.json().at("error_key").get<std::string>() : res.body;
    };
    // The fake lives for this one call only, so the integration is created and synced before it
    // returns.
    const auto provider = [&](const std::string& kind, const std::string& credentials, json listed) {
        ProviderFake fake(json_answer(200, listed.dump()));
        const auto id = create(kind, fmt::format(R"({{"api_base":"{}"}})", fake.base()), credentials);
        return key_in_note(sync(id).json().at("note").get<std::string>());
    };
    const Way mollie = [&](const std::string& number, const json& amount) {
        // The same id in every case does no harm, as none of them gets booked.
        auto payment = mollie_ideal_payment(number, 1);
        payment["amount"]["value"] = amount;
        return provider("mollie", R"({"api_key":"live_1"})",
                        json{{"count", 1}, {"_embedded", {{"payments", {payment}}}}, {"_links", {{"next", nullptr}}}});
    };
    const Way stripe = [&](const std::string& number, const json& amount) {
        auto charge = stripe_charge(number, 1);
        charge["amount"] = amount;
        // Both amounts change together; otherwise the charge would still claim 121.00 as captured.
        charge["amount_captured"] = amount;
        return provider("stripe", R"({"secret_key":"sk_test_1"})",
                        json{{"object", "list"}, {"has_more", false}, {"data", {charge}}});
    };
    struct Case {
        const char* way_name;
        // Refers to one of the three functions above. They are declared as `Way` rather than
        // `auto` so that this binds to them and not to a converted temporary.
        const Way& way;
        // A text for the route and Mollie, a number in minor units for Stripe, where -500 stands
        // for -5.00.
        json amount;
    };
    const std::vector<Case> cases{
        {"route, zero", route, "0"},          {"route, zero with cents", route, "0.00"},
        {"route, negative", route, "-1.00"},  {"mollie, zero", mollie, "0.00"},
        {"mollie, negative", mollie, "-5.00"}, {"stripe, zero", stripe, 0},
        {"stripe, negative", stripe, -500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way_name);
        // A new invoice per case keeps the check below independent of the cases before it.
        const auto number = numbered_invoice("100.00");
        EXPECT_EQ(c.way(number, c.amount), "error.payment.invalid_amount");
        // COUNT(p.amount) skips the NULL row that the left join makes for an invoice without
        // payments; COUNT(*) would give 1 there.
        EXPECT_EQ(server_->scalar("SELECT COUNT(p.amount) || '|' || i.status FROM invoices i LEFT JOIN payments p "
                                  "ON p.company_id = i.company_id AND p.invoice_id = i.id "
                                  "WHERE i.company_id = ?1 AND i.number = ?2 GROUP BY i.id",
                                  {company_, number}),
                  "0|sent");
    }
}

}  // namespace
}  // namespace quorvane::testing
