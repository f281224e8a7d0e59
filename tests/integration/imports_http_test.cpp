// The import operations the connectors call, on the state of a real server:
// once per outside reference, in one piece, with the shop's currency and the
// lines as given.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/dates.hpp"
#include "integration/service.hpp"
#include "integration_fixture.hpp"
#include "references/service.hpp"
#include "support/run_async.hpp"

namespace quorvane::testing {
namespace {

using integration::ExternalCustomer;
using integration::ExternalSale;
using records::DocKind;

// Quantity and price stay text all the way, so a test can tell `0.250` from `0.25` in what was
// stored.
records::InvoiceLine line(std::int64_t nr, std::string quantity, std::string price,
                          records::VatTreatment vat = records::VatTreatment::standard) {
    records::InvoiceLine l;
    l.line_nr = nr;
    l.description = "Artikel " + std::to_string(nr);
    l.quantity = std::move(quantity);
    l.unit_price = std::move(price);
    l.vat = vat;
    return l;
}

// Calls the import operations directly on the running server's state, without an HTTP request, and
// reads the outcome back from the tables with SQL.
class ImportTest : public IntegrationTest {
protected:
    void SetUp() override {
        // Must come first: add_relation writes its row under company_, which the base sets up.
        IntegrationTest::SetUp();
        add_relation("000001");
    }

    // A paid shop order of 2 x 10.00 plus 21% VAT for relation 000001.
    ExternalSale sale(const std::string& ref = "woo-order-1") {
        ExternalSale s;
        s.external_ref = ref;
        s.relation_id = "000001";
        s.issue_date = *parse_date("2025-04-03");
        s.lines = {line(1, "2", "10.00")};
        s.reference = "#1001";
        s.paid = true;
        return s;
    }
    // Gives the document's id or the refusal. The sale is taken by value, so a test can keep its
    // own, change it and send it again.
    http::ApiResult<std::string> import(ExternalSale s) {
        return run_async(integration::import_external_sale(server_->state(), company_, std::move(s)));
    }
    // The document's main columns as one string. In SQL, joining a NULL makes the whole result
    // NULL, so the columns that can be empty are replaced by the word NULL first.
    std::string document_of(const std::string& id) {
        return server_->scalar(
            "SELECT kind || '|' || IFNULL(number, 'NULL') || '|' || status || '|' || issue_date || '|' || "
            "IFNULL(due_date, 'NULL') || '|' || currency || '|' || IFNULL(reference, 'NULL') FROM invoices "
            "WHERE company_id = ?1 AND id = ?2",
            {company_, id});
    }
    // The id of our record that an outside reference stands for; the tests expect an empty string
    // when there is no such row.
    std::string mapping(const std::string& type, const std::string& ref) {
        return server_->scalar(
            "SELECT entity_id FROM external_refs WHERE company_id = ?1 AND entity_type = ?2 AND external_ref = ?3",
            {company_, type, ref});
    }
    std::string today() const { return format_date(today_local()); }
};

// The total is 2 x 10.00 = 20.00 plus 4.20 VAT, so one payment of 24.20 is booked. It is dated
// today, while the document keeps the sale's issue date, which also gives its number the year
// 2025. The sale names no due date and gets its issue date for that.
TEST_F(ImportTest, APaidSaleBecomesOnePaidInvoiceInTheShopsCurrencyAndARepeatWritesNothing) {
    auto s = sale();
    s.currency = "USD";
    auto first = import(s);
    ASSERT_TRUE(first.has_value()) << first.error().text;
    EXPECT_EQ(document_of(*first), "invoice|2025-0001|paid|2025-04-03|2025-04-03|USD|#1001");
    EXPECT_EQ(mapping("document", "woo-order-1"), *first);
    EXPECT_EQ(payments(), "24.20|" + today() + "|external|woo-order-1");

    // Other lines, another customer, unpaid: the mapped document answers, unchanged.
    s.lines = {line(1, "5", "99.00")};
    // On a first import an unknown relation is refused (see ImportRefusalTest). That it passes
    // here shows the reference is looked up before the sale is checked.
    s.relation_id = "nope";
    s.paid = false;
    auto again = import(s);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(count("invoices"), "1");
    EXPECT_EQ(count("payments"), "1");
    // Still the first sale's line, not the 5 x 99.00 of the repeat.
    EXPECT_EQ(scalar("SELECT quantity || '|' || unit_price FROM invoice_lines WHERE company_id = ?1"), "2|10.00");
}

TEST_F(ImportTest, QuantitiesKeepTheirDecimalsAndSign) {
    auto s = sale();
    // The sale from sale() has `paid` set, and it stays set here: the kind alone must keep a
    // payment from being booked.
    s.kind = DocKind::credit_note;
    s.lines = {line(1, "-1.5", "10.00"), line(2, "0.250", "4.00", records::VatTreatment::exempt)};
    auto id = import(s);
    ASSERT_TRUE(id.has_value()) << id.error().text;
    // The ordering sits in the inner query because group_concat takes the rows as they come to it.
    EXPECT_EQ(scalar("SELECT group_concat(quantity, ';') FROM (SELECT quantity FROM invoice_lines WHERE "
                     "company_id = ?1 ORDER BY line_nr)"),
              "-1.5;0.250");
    // A credit note is finalized, never paid.
    EXPECT_EQ(document_of(*id), "credit_note|CN-2025-0001|sent|2025-04-03|2025-04-03|EUR|#1001");
    EXPECT_EQ(count("payments"), "0");
}

// One combination of flags, kind and price with what must be stored: number and status joined by
// `|`, and the count of payments as text, the form in which `count` returns it.
struct ImportFlagCase {
    const char* name;
    bool finalize;
    bool paid;
    DocKind kind;
    const char* price;
    const char* number_and_status;
    const char* payments;
};

class ImportFlagsTest : public ImportTest, public ::testing::WithParamInterface<ImportFlagCase> {};

// `paid` implies finalizing: with finalize false and paid true the invoice still gets a number and
// status paid. A payment is booked only for an invoice with a positive total, so a paid order, a
// 0.00 invoice and a -5.00 invoice all stop at sent.
TEST_P(ImportFlagsTest, FinalizesAndPaysAsTheSaleAsks) {
    const auto& c = GetParam();
    auto s = sale();
    s.finalize = c.finalize;
    s.paid = c.paid;
    s.kind = c.kind;
    // A single line of quantity 1, so the price by itself decides whether the total is positive,
    // zero or negative.
    s.lines = {line(1, "1", c.price)};
    auto id = import(s);
    ASSERT_TRUE(id.has_value()) << id.error().text;
    EXPECT_EQ(server_->scalar("SELECT IFNULL(number, 'NULL') || '|' || status FROM invoices WHERE id = ?1", {*id}),
              c.number_and_status);
    EXPECT_EQ(count("payments"), c.payments);
    EXPECT_EQ(mapping("document", "woo-order-1"), *id);
}

// The case's name becomes part of the test's name, so it must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportFlagsTest,
    ::testing::Values(ImportFlagCase{"draft", false, false, DocKind::invoice, "10.00", "NULL|draft", "0"},
                      ImportFlagCase{"finalized", true, false, DocKind::invoice, "10.00", "2025-0001|sent", "0"},
                      ImportFlagCase{"paid_without_finalize", false, true, DocKind::invoice, "10.00", "2025-0001|paid", "1"},
                      ImportFlagCase{"paid_order", true, true, DocKind::order, "10.00", "ORD-2025-0001|sent", "0"},
                      ImportFlagCase{"paid_zero_total", true, true, DocKind::invoice, "0.00", "2025-0001|sent", "0"},
                      ImportFlagCase{"paid_negative_total", true, true, DocKind::invoice, "-5.00", "2025-0001|sent", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// One way to break a sale that is otherwise valid, so the expected key can only come from that
// change. `spoil` is a plain function pointer, which means the lambdas in the table cannot capture
// anything.
struct ImportRefusalCase {
    const char* name;
    void (*spoil)(ExternalSale&);
    const char* key;
};

class ImportRefusalTest : public ImportTest, public ::testing::WithParamInterface<ImportRefusalCase> {};

// A refusal must be all or nothing: no document, no claimed reference, no payment. A claimed
// reference would be the worst to leave, since a corrected sale under the same reference would
// then be answered as a repeat.
TEST_P(ImportRefusalTest, RefusesAndLeavesNothingBehind) {
    auto s = sale();
    GetParam().spoil(s);
    auto result = import(s);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, GetParam().key);
    EXPECT_EQ(count("invoices"), "0");
    EXPECT_EQ(count("external_refs"), "0");
    EXPECT_EQ(count("payments"), "0");
    // A number used up by a refused sale would leave a gap in the series. A sequence row may
    // exist, as long as it still stands at 0.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sequences WHERE company_id = ?1 AND current > 0"), "0");
}

// A relation of blanks counts as none given and has another key than one that is not found. The
// price of 10^15 is the limit itself and is already refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRefusalTest,
    ::testing::Values(ImportRefusalCase{"no_lines", [](ExternalSale& s) { s.lines.clear(); }, "error.invoice.no_lines"},
                      ImportRefusalCase{"blank_relation", [](ExternalSale& s) { s.relation_id = "  "; },
                                  "error.invoice.no_relation"},
                      ImportRefusalCase{"unknown_relation", [](ExternalSale& s) { s.relation_id = "999999"; },
                                  "error.invoice.unknown_relation"},
                      ImportRefusalCase{"bad_quantity", [](ExternalSale& s) { s.lines[0].quantity = "abc"; },
                                  "error.invoice.invalid_quantity"},
                      ImportRefusalCase{"price_at_the_amount_limit",
                                  [](ExternalSale& s) { s.lines[0].unit_price = "1000000000000000"; },
                                  "error.invoice.invalid_price"}),
    [](const auto& info) { return std::string(info.param.name); });

// Twenty threads import the same reference at once. All must get the same id back, and only one of
// them may use a number, book the payment and cause the events.
TEST_F(ImportTest, ConcurrentImportsOfOneSaleMakeOneInvoiceOneNumberOnePaymentAndOneEvent) {
    WebhookReceiver receiver({204});
    send_events_to(receiver);
    // Sized before the threads start and not resized after, so each thread can write to its own
    // element without a lock.
    std::vector<std::string> ids(20);
    std::vector<std::thread> threads;
    for (auto& id : ids)
        threads.emplace_back([&] {
            // `id` is a reference to a vector element, so the capture stays valid after the loop
            // has moved on to the next one.
            auto result = import(sale());
            id = result ? *result : "error " + result.error().text;
        });
    // Joining comes before the ids are read; until then a thread may still be writing its own.
    for (auto& t : threads) t.join();
    for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
    EXPECT_EQ(count("invoices"), "1");
    EXPECT_EQ(count("payments"), "1");
    EXPECT_EQ(scalar("SELECT current FROM sequences WHERE company_id = ?1 AND name = 'invoice-2025'"), "1");

    // One finalized and one paid event, then the marker of another sale's.
    auto marker = sale("woo-order-2");
    // Unpaid, so this sale adds one finalized event and no paid one: 2 + 1 = 3 events in all.
    marker.paid = false;
    ASSERT_TRUE(import(marker).has_value());
    // Deliveries run side by side: their order is not fixed.
    auto got = receiver.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    // A multiset keeps duplicates, so an event delivered twice in place of another shows up in the
    // comparison.
    std::multiset<std::string> events;
    for (const auto& request : got) {
        const auto event = nlohmann::json::parse(request.body);
        events.insert(fmt::format("{} {} {}", event.at("event").get<std::string>(),
                                  event.at("number").get<std::string>(), event.at("status").get<std::string>()));
    }
    EXPECT_EQ(events, (std::multiset<std::string>{"invoice.finalized 2025-0001 sent", "invoice.paid 2025-0001 paid",
                                                  "invoice.finalized 2025-0002 sent"}));
    // Asks again after the comparison, so a fourth event that came in meanwhile fails the test.
    EXPECT_EQ(receiver.received().size(), 3u);
}

// Builds on IntegrationTest and not on ImportTest, which inserts relation 000001 itself; here that
// number must be free for the first customer.
class CustomerImportTest : public IntegrationTest {
protected:
    http::ApiResult<std::string> ensure(ExternalCustomer customer) {
        return run_async(integration::ensure_external_relation(server_->state(), company_, std::move(customer)));
    }
    // Only the email is guarded against NULL. The absent address parts are expected as empty
    // strings, and a NULL among them would turn the whole text into NULL.
    std::string relation(const std::string& id) {
        return server_->scalar(
            "SELECT name || '|' || IFNULL(email, 'NULL') || '|' || street || '|' || postal_code || '|' || city || "
            "'|' || country || '|' || segment || '|' || lang FROM relations WHERE company_id = ?1 AND id = ?2",
            {company_, id});
    }
};

TEST_F(CustomerImportTest, ACustomerBecomesOneConsumerRelationThatLaterCallsLeaveAsItIs) {
    // The name is stored without its outer blanks and the missing postal code as an empty string.
    // Country, segment and language are not part of the call and come from defaults.
    auto first = ensure({"woo-cust-7", "  Jan Jansen ", "jan@example.nl", "Dorpsstraat 1", std::nullopt, "Utrecht"});
    ASSERT_TRUE(first.has_value()) << first.error().text;
    EXPECT_EQ(*first, "000001");
    EXPECT_EQ(relation(*first), "Jan Jansen|jan@example.nl|Dorpsstraat 1||Utrecht|NL|consument|nl");

    // Another name and email and no address: the repeat must neither overwrite nor clear what is
    // stored.
    auto again = ensure({"woo-cust-7", "Other", "other@example.nl", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(relation(*first), "Jan Jansen|jan@example.nl|Dorpsstraat 1||Utrecht|NL|consument|nl");

    // A name of nothing but whitespace is replaced by a general one. The missing email becomes
    // NULL, unlike the missing address parts.
    auto blank = ensure({"woo-cust-8", " \t ", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(blank.has_value());
    EXPECT_EQ(relation(*blank), "Webshopklant|NULL||||NL|consument|nl");
}

// The calls that lose the race must return the winner's relation and use no number of their own,
// so the sequence ends at 1 and not at 20.
TEST_F(CustomerImportTest, ConcurrentCallsForOneCustomerMakeOneRelation) {
    std::vector<std::string> ids(20);
    std::vector<std::thread> threads;
    for (auto& id : ids)
        threads.emplace_back([&] {
            auto result = ensure({"shopify-cust-1", "Piet", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
            id = result ? *result : "error " + result.error().text;
        });
    for (auto& t : threads) t.join();
    for (const auto& id : ids) EXPECT_EQ(id, "000001");
    EXPECT_EQ(count("relations"), "1");
    EXPECT_EQ(scalar("SELECT current FROM sequences WHERE company_id = ?1 AND name = 'relation'"), "1");
}

class PaymentImportTest : public ImportTest {
protected:
    // An unpaid, finalized invoice of 24.20.
    std::string invoice() {
        // A new reference on each call, because a repeated one would return the earlier invoice
        // instead of making another.
        auto s = sale("mollie-test-" + std::to_string(++made_));
        s.paid = false;
        auto id = import(s);
        // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a
        // function that returns a string. On failure the caller gets an empty id.
        EXPECT_TRUE(id.has_value());
        return id.value_or("");
    }
    // A payment under an outside id of its own, as a connector books one.
    http::ApiResult<bool> pay(const std::string& id, std::string amount, std::string paid_on = "2025-04-05") {
        // The provider id counts up, so each call is a new payment. The reference that is stored
        // with it stays `tr_1`, which is why the rows show the same one throughout.
        return run_async(integration::record_external_payment_once(
            server_->state(), company_, std::string(references::entity_types::mollie_payment),
            "tr_" + std::to_string(++paid_), id, std::move(amount), std::move(paid_on), "mollie", std::string("tr_1")));
    }
    // Here the caller chooses the provider id and so can report one payment several times. The
    // value is true when this call booked it and false when it was booked already.
    http::ApiResult<bool> pay_once(const std::string& id, const std::string& external_id,
                                   std::string amount = "24.20") {
        return run_async(integration::record_external_payment_once(
            server_->state(), company_, std::string(references::entity_types::stripe_charge), external_id, id,
            std::move(amount), "2025-04-05", "stripe", external_id));
    }
    std::string status_of(const std::string& id) {
        return server_->scalar("SELECT status FROM invoices WHERE company_id = ?1 AND id = ?2", {company_, id});
    }
    int made_ = 0;
    // Counts attempts, refused ones included, so no provider id is used twice within a test.
    int paid_ = 0;
};

// Of 24.20, a payment of 20.00 leaves the invoice partially paid and 4.20 completes it. The extra
// 1 is still accepted and stored, but must not cause a second paid event.
TEST_F(PaymentImportTest, PaymentsAccumulateAndTheInvoiceBecomesPaidOnce) {
    WebhookReceiver receiver({204});
    send_events_to(receiver);
    const auto id = invoice();
    // Waiting here makes sure the finalized event of this invoice is the first one received.
    // Deliveries have no fixed order, and the loop below skips element 0 on the strength of this.
    ASSERT_EQ(receiver.wait_for(1).size(), 1u);
    auto part = pay(id, "20.00");
    ASSERT_TRUE(part.has_value()) << part.error().text;
    EXPECT_EQ(status_of(id), "partially_paid");
    auto rest = pay(id, "4.20");
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(status_of(id), "paid");
    ASSERT_TRUE(pay(id, "1").has_value());
    EXPECT_EQ(status_of(id), "paid");
    EXPECT_EQ(payments(), "20.00|2025-04-05|mollie|tr_1;4.20|2025-04-05|mollie|tr_1;1|2025-04-05|mollie|tr_1");

    // A second invoice whose event must arrive too; it gives a surplus paid event of the first
    // invoice time to show up.
    const auto marker = invoice();
    auto got = receiver.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    std::multiset<std::string> events;
    for (std::size_t i = 1; i < got.size(); ++i) {
        const auto event = nlohmann::json::parse(got[i].body);
        events.insert(event.at("event").get<std::string>() + " " + (event.at("id") == id ? "id" : "marker"));
    }
    EXPECT_EQ(events, (std::multiset<std::string>{"invoice.paid id", "invoice.finalized marker"}));
    EXPECT_EQ(receiver.received().size(), 3u);
}

TEST_F(PaymentImportTest, ADraftAndWhatCannotBeReadAreRefusedBeforeAnyWrite) {
    auto s = sale("draft-1");
    s.paid = false;
    // Both flags must be off for a draft, since `paid` alone would finalize the sale.
    s.finalize = false;
    const auto draft = import(s).value_or("");
    const auto on_draft = pay(draft, "24.20");
    ASSERT_FALSE(on_draft.has_value());
    EXPECT_EQ(on_draft.error().text, "error.payment.not_finalized");
    EXPECT_EQ(status_of(draft), "draft");

    const auto id = invoice();
    // Amounts that are no number, empty, zero, negative or too large share one key; a date that
    // cannot be read has its own.
    for (const auto& [amount, date, key] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"abc", "2025-04-05", "error.payment.invalid_amount"},
             {"", "2025-04-05", "error.payment.invalid_amount"},
             {"0", "2025-04-05", "error.payment.invalid_amount"},
             {"-5", "2025-04-05", "error.payment.invalid_amount"},
             {"1e15", "2025-04-05", "error.payment.invalid_amount"},
             {"10", "5 april", "error.payment.invalid_date"}}) {
        auto refused = pay(id, amount, date);
        ASSERT_FALSE(refused.has_value()) << amount;
        EXPECT_EQ(refused.error().text, key);
    }
    auto missing = pay("nope", "10");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, http::ApiError::Kind::not_found);
    EXPECT_EQ(count("payments"), "0");
    // Looks at the type `pay` books under, because the invoices have rows of their own in this
    // table. A claim left by a refused attempt would make a later, correct report look already
    // booked.
    EXPECT_EQ(server_->scalar("SELECT count(*) FROM external_refs WHERE company_id = ?1 AND entity_type = ?2",
                              {company_, std::string(references::entity_types::mollie_payment)}),
              "0");
}

TEST_F(PaymentImportTest, AnOutsidePaymentIsBookedOnceEvenWhenReportedConcurrently) {
    const auto id = invoice();
    // -1 stands for a refusal, 1 for booked by this call and 0 for booked before. With ten calls
    // the counts must be one and nine, so a single refusal also fails the test.
    std::vector<int> booked(10, -1);
    std::vector<std::thread> threads;
    for (auto& b : booked)
        threads.emplace_back([&] {
            auto result = pay_once(id, "ch_1");
            b = result ? int(*result) : -1;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(booked.begin(), booked.end(), 1), 1);
    EXPECT_EQ(std::count(booked.begin(), booked.end(), 0), 9);
    EXPECT_EQ(payments(), "24.20|2025-04-05|stripe|ch_1");
    EXPECT_EQ(mapping("stripe_charge", "ch_1"), id);
    EXPECT_EQ(status_of(id), "paid");

    // A refused booking claims nothing.
    auto missing = pay_once("nope", "ch_2");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(mapping("stripe_charge", "ch_2"), "");
}

// A payment reported from outside, booked once per provider id as the
// connectors book them, that would bring its invoice's total paid to 10^15 is
// refused, and nothing is written, not even the claim of the provider id; one
// that brings it to a cent less is booked.
TEST_F(PaymentImportTest, AReportedPaymentThatBringsThePaidTotalToTheLimitIsRefused) {
    struct Case {
        std::string what;
        std::string amount;
        bool booked;
    };
    // Each amount comes on top of 500000000000000.00 paid before: the first makes
    // 999999999999999.99, the second exactly 10^15.
    const std::vector<Case> cases = {
        {"to a cent below", "499999999999999.99", true},
        {"to the limit", "500000000000000.00", false},
    };
    // Turns a result into its error key, or an empty string on success, so both outcomes can be
    // compared in one line.
    const auto refusal = [](const auto& result) { return result ? std::string() : result.error().text; };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        // An invoice for each case, so the payments of one do not count towards the total of the
        // next.
        const auto id = invoice();
        // Far more than the 24.20 due and still accepted: the limit is on the sum of the payments,
        // not on what the invoice asks.
        ASSERT_TRUE(pay(id, "500000000000000.00").has_value());
        const std::string charge = "ch_limit_" + std::to_string(i);
        const auto refused = refusal(pay_once(id, charge, c.amount));
        EXPECT_EQ(refused, c.booked ? "" : "error.payment.invalid_amount");
        EXPECT_EQ(server_->scalar("SELECT group_concat(amount, ';') FROM (SELECT amount FROM payments "
                                  "WHERE company_id = ?1 AND invoice_id = ?2 ORDER BY rowid)",
                                  {company_, id}),
                  c.booked ? "500000000000000.00;" + c.amount : "500000000000000.00");
        EXPECT_EQ(mapping("stripe_charge", charge), c.booked ? id : "");
    }
}

}  // namespace
}  // namespace quorvane::testing
