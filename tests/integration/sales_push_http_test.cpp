// The sales push, the sale status and order-to-invoice routes through the real
// server with API keys: one document per sale reference however often and
// however concurrently it is pushed, in the key's company only.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/dates.hpp"
#include "integration_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/smtp_server.hpp"

namespace quorvane::testing {
namespace {

// Two at 10.00 make 20.00 net; with 4.20 VAT the total is 24.20, the amount expected in the
// replies below. The line names no VAT treatment, so that total also fixes the default.
constexpr auto widget_line = R"({"description":"Widget","quantity":"2","unit_price":"10.00"})";

// A sale body for reference `ref` with `extra` members (each with its comma in front).
std::string sale(const std::string& ref, const std::string& extra = "",
                 const std::string& customer = R"({"name":"Acme","external_ref":"K-1"})") {
    // The doubled braces are literal ones for fmt. The reference goes in unescaped, so a caller
    // can pass a JSON escape such as \t and have the server decode it.
    return fmt::format(R"({{"external_ref":"{}","customer":{},"issue_date":"2024-03-15","lines":[{}]{}}})", ref,
                       customer, widget_line, extra);
}

// The reply with the document id replaced by "ID".
std::string masked(const HttpResult& res) {
    // An id that is not 32 lowercase hex digits is left as it is, so comparing a masked reply also
    // checks the form of the id.
    return std::regex_replace(res.body, std::regex(R"("id":"[0-9a-f]{32}")"), R"("id":"ID")");
}

class SalesPushTest : public IntegrationTest {
protected:
    // Reads the mapping straight from the table, so a test can compare ids without relying on the
    // status route.
    std::string sale_id(const std::string& ref) {
        return server_->scalar(
            "SELECT entity_id FROM external_refs WHERE company_id = ?1 AND entity_type = 'document' AND "
            "external_ref = ?2",
            {company_, ref});
    }
};

TEST_F(SalesPushTest, APaidSaleBecomesOnePaidInvoiceAndARepeatAnswersItUnchanged) {
    const auto first = push("sales", sale("S-1", R"(,"paid":true)"));
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(masked(first),
              R"({"external_ref":"S-1","id":"ID","kind":"invoice","number":"2024-0001","open":"0.00","paid":"24.20",)"
              R"("status":"paid","total":"24.20"})");
    // The payment is dated today, not on the issue date of 2024-03-15, and carries the sale's
    // reference.
    EXPECT_EQ(payments(), "24.20|" + format_date(today_local()) + "|external|S-1");

    // Blanks around the reference, other lines, unpaid: the same answer, nothing written.
    const auto again = push("sales", fmt::format(R"({{"external_ref":"  S-1 ","customer":{{}},"lines":[]}})"));
    // An empty customer and an empty line list are both refused for a new reference, as the
    // refusal cases show. Getting the first answer back means a known reference is answered before
    // the body is checked.
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(count("invoices"), "1");
    EXPECT_EQ(count("relations"), "1");
    // The sorted subquery fixes the order in which group_concat joins the two mappings.
    EXPECT_EQ(scalar("SELECT group_concat(entity_type || '|' || external_ref, ';') FROM (SELECT * FROM external_refs "
                     "WHERE company_id = ?1 ORDER BY entity_type)"),
              "document|S-1;relation|K-1");
    // IFNULL is needed because joining a NULL with || would turn the whole text into NULL.
    EXPECT_EQ(scalar("SELECT currency || '|' || issue_date || '|' || IFNULL(due_date, 'NULL') FROM invoices "
                     "WHERE company_id = ?1"),
              "EUR|2024-03-15|NULL");

    // The customer's reference finds its relation again for the next sale.
    ASSERT_EQ(push("sales", sale("S-2", "", R"({"external_ref":" K-1 "})")).status, 200);
    // The second sale gave no customer name and had blanks around K-1, so a trimmed, known
    // reference is enough to identify the customer.
    EXPECT_EQ(count("relations"), "1");
}

struct SaleFlagCase {
    const char* name;
    const char* extra;
    const char* tail;  // the reply from "kind" on, without its total
};

// Three of the cases expect the first invoice number, 2024-0001, so they must not share a
// company's number sequence.
class SaleFlagsTest : public SalesPushTest, public ::testing::WithParamInterface<SaleFlagCase> {};

TEST_P(SaleFlagsTest, KindAndFlagsDecideWhatTheDocumentBecomes) {
    const auto res = push("sales", sale("F-1", GetParam().extra));
    ASSERT_EQ(res.status, 200) << res.body;
    // The whole body is compared, so a tail has to run up to the closing brace.
    EXPECT_EQ(masked(res), std::string(R"({"external_ref":"F-1","id":"ID",)") + GetParam().tail);
}

// A paid sale is finalized even when finalize is false, since it needs a number. The kind is
// matched with its case: "Order" falls back to an invoice. An order ignores paid, so its full
// 24.20 stays open. An amount without payments reads "0", while a settled one keeps its scale as
// "0.00".
INSTANTIATE_TEST_SUITE_P(
    Cases, SaleFlagsTest,
    ::testing::Values(
        SaleFlagCase{"draft", R"(,"finalize":false)",
                 R"("kind":"invoice","number":null,"open":"24.20","paid":"0","status":"draft","total":"24.20"})"},
        SaleFlagCase{"paid_without_finalize", R"(,"finalize":false,"paid":true)",
                 R"("kind":"invoice","number":"2024-0001","open":"0.00","paid":"24.20","status":"paid","total":"24.20"})"},
        SaleFlagCase{"capital_order_is_an_invoice", R"(,"kind":"Order")",
                 R"("kind":"invoice","number":"2024-0001","open":"24.20","paid":"0","status":"sent","total":"24.20"})"},
        SaleFlagCase{"paid_order_is_not_paid", R"(,"kind":"order","paid":true)",
                 R"("kind":"order","number":"ORD-2024-0001","open":"24.20","paid":"0","status":"sent","total":"24.20"})"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SaleRefusalCase {
    const char* name;
    std::string body;
    int status;
    const char* key;
};

class SaleRefusalTest : public SalesPushTest, public ::testing::WithParamInterface<SaleRefusalCase> {};

// The last two cases bring a new customer with a reference and ask for a paid sale. If work done
// before the refusal were kept, it would show up in one of the counts below.
TEST_P(SaleRefusalTest, IsRefusedWithItsKeyAndLeavesNothingBehind) {
    const auto res = push("sales", GetParam().body);
    EXPECT_EQ(res.status, GetParam().status);
    EXPECT_EQ(res.body, error(GetParam().key));
    EXPECT_EQ(count("invoices"), "0");
    EXPECT_EQ(count("relations"), "0");
    EXPECT_EQ(count("external_refs"), "0");
    // A sequence row still at zero is accepted; a value above zero would mean that a refused sale
    // used up a number and left a gap.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sequences WHERE company_id = ?1 AND current > 0"), "0");
}

// The C++ text " \\t " reaches the server as a JSON tab between blanks, so the reference is blank
// after decoding. A blank relation_id counts as none given and leads to customer_required, while
// an id that is filled in but unknown gives 404. The quantity 1e15 is a readable number, yet it is
// refused because the limit itself is already too large.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaleRefusalTest,
    ::testing::Values(
        SaleRefusalCase{"blank_reference", sale(" \\t "), 400, "error.integration.external_ref_required"},
        SaleRefusalCase{"no_lines", R"({"external_ref":"S","customer":{"name":"A"},"lines":[]})", 400,
                    "error.invoice.no_lines"},
        SaleRefusalCase{"no_customer", sale("S", "", "{}"), 400, "error.integration.customer_required"},
        SaleRefusalCase{"blank_customer_name", sale("S", "", R"({"relation_id":" ","name":" "})"), 400,
                    "error.integration.customer_required"},
        SaleRefusalCase{"unknown_relation", sale("S", "", R"({"relation_id":"999999"})"), 404, "error.not_found"},
        SaleRefusalCase{"bad_quantity",
                    R"({"external_ref":"S","customer":{"name":"A","external_ref":"K"},"lines":[{"description":"x","quantity":"1,5"}],"paid":true})",
                    400, "error.invoice.invalid_quantity"},
        SaleRefusalCase{"quantity_at_the_amount_limit",
                    R"({"external_ref":"S","customer":{"name":"A","external_ref":"K"},"lines":[{"description":"x","quantity":"1e15","unit_price":"1"}],"paid":true})",
                    400, "error.invoice.invalid_quantity"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SalesPushTest, MalformedBodiesAreRefusedByTheReaderAndWrongKeysByTheCheck) {
    // The quantity is a JSON number instead of a text, which makes this well-formed JSON of the
    // wrong shape: 422, against 400 for text that does not parse.
    EXPECT_EQ(push("sales", R"({"external_ref":"S","customer":{},"lines":[{"description":"x","quantity":2}]})").status,
              422);
    EXPECT_EQ(push("sales", "{not json").status, 400);
    // The body is a valid sale, so the 401 can come from the key alone.
    const auto unauthorized = push("sales", sale("S"), "zdw_" + std::string(32, 'a') + "_secret");
    EXPECT_EQ(unauthorized.status, 401);
    EXPECT_EQ(unauthorized.body, error("error.integration.unauthorized"));
    EXPECT_EQ(count("invoices"), "0");
}

TEST_F(SalesPushTest, TwentyConcurrentPushesOfOneSaleMakeOneInvoiceNumberPaymentAndEvent) {
    WebhookReceiver receiver({204});
    send_events_to(receiver);
    // Sized before the threads start: each thread writes through a reference to its own element,
    // so no lock is needed, but the vector must not grow while they run.
    std::vector<std::string> replies(20);
    std::vector<std::thread> threads;
    for (auto& reply : replies)
        threads.emplace_back([&] { reply = push("sales", sale("C-1", R"(,"paid":true)")).body; });
    // The joins must come before the replies are read, and before the threads are destroyed,
    // because destroying a joinable thread ends the program.
    for (auto& t : threads) t.join();
    for (const auto& reply : replies) EXPECT_EQ(reply, replies[0]);
    // Twenty equal error replies would pass the comparison above, so one reply is checked for
    // being a paid sale.
    EXPECT_NE(replies[0].find(R"("status":"paid")"), std::string::npos) << replies[0];
    EXPECT_EQ(count("invoices"), "1");
    EXPECT_EQ(count("relations"), "1");
    EXPECT_EQ(count("payments"), "1");
    // The sequence stands at 1, so the pushes that lost the race used up no number.
    EXPECT_EQ(scalar("SELECT current FROM sequences WHERE company_id = ?1 AND name = 'invoice-2024'"), "1");

    // A marker sale ends what the pushes caused; deliveries run side by side.
    ASSERT_EQ(push("sales", sale("C-2")).status, 200);
    // Three requests are due: finalized and paid for C-1, and finalized for the unpaid C-2.
    const auto got = receiver.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    // A multiset ignores the order of arrival but keeps duplicates; a plain set would hide an
    // event delivered twice.
    std::multiset<std::string> events;
    for (const auto& request : got) {
        const auto event = nlohmann::json::parse(request.body);
        events.insert(fmt::format("{} {} {}", event.at("event").get<std::string>(),
                                  event.at("number").get<std::string>(), event.at("external_ref").get<std::string>()));
    }
    // Each event carries the sale's reference: the mapping commits with the document.
    EXPECT_EQ(events,
              (std::multiset<std::string>{"invoice.finalized 2024-0001 C-1", "invoice.paid 2024-0001 C-1",
                                          "invoice.finalized 2024-0002 C-2"}));
    // Counts what has come in by now, so a surplus event that arrived after the wait ended is
    // noticed too.
    EXPECT_EQ(receiver.received().size(), 3u);
}

TEST_F(SalesPushTest, AKeyOfOneCompanyNeverSeesOrTouchesAnother) {
    const std::string other = company_ + "-other";
    const auto other_key = api_key(other);
    ASSERT_EQ(push("sales", sale("S-1")).status, 200);
    const auto mine = sale_id("S-1");

    // The same reference under the other key is another company's own new sale.
    const auto theirs = push("sales", sale("S-1"), other_key);
    ASSERT_EQ(theirs.status, 200) << theirs.body;
    // Both companies get 2024-0001, since numbers are counted per company.
    EXPECT_EQ(theirs.json().at("number"), "2024-0001");
    EXPECT_NE(theirs.json().at("id"), mine);
    EXPECT_EQ(server_->scalar("SELECT COUNT(*) FROM invoices WHERE company_id = ?1", {other}), "1");
    EXPECT_EQ(count("invoices"), "1");

    // Only the own company's sales and relations are found.
    ASSERT_EQ(push("sales", sale("S-9")).status, 200);
    // S-9 exists in the first company alone, unlike S-1, which by now both have.
    EXPECT_EQ(fetch("sales/S-9", other_key).status, 404);
    add_relation("MINE-1");
    EXPECT_EQ(push("sales", sale("S-10", "", R"({"relation_id":"MINE-1"})"), other_key).status, 404);
    // The same body succeeds with the owner's key, which shows that the 404 above came from the
    // relation and not from the rest of the sale.
    EXPECT_EQ(push("sales", sale("S-10", "", R"({"relation_id":"MINE-1"})")).status, 200);
}

TEST_F(SalesPushTest, StatusRouteFindsTheSaleByItsTrimmedReference) {
    ASSERT_EQ(push("sales", sale("S-1", R"(,"finalize":false)")).status, 200);
    // %20 is an encoded blank, so the route has to decode the reference before trimming it.
    const auto found = fetch("sales/%20S-1%20");
    ASSERT_EQ(found.status, 200);
    EXPECT_EQ(found.json().at("external_ref"), "S-1");
    EXPECT_EQ(found.json().at("status"), "draft");
    EXPECT_EQ(fetch("sales/nope").body, error("error.not_found"));
    EXPECT_EQ(fetch("sales/%20").status, 404);

    // A document deleted since answers 404 on the status route and on a push.
    server_->exec("DELETE FROM invoice_lines WHERE company_id = ?1", {company_});
    // The deletes leave external_refs alone, so S-1 stays a known reference. A push of it then
    // answers 404 instead of creating a replacement document.
    server_->exec("DELETE FROM invoices WHERE company_id = ?1", {company_});
    EXPECT_EQ(fetch("sales/S-1").status, 404);
    EXPECT_EQ(push("sales", sale("S-1")).status, 404);
}

TEST_F(SalesPushTest, AnOrderBecomesOneInvoiceOnceAndKeepsItsOwnState) {
    ASSERT_EQ(push("sales", sale("O-1", R"(,"kind":"order","finalize":false)")).status, 200);
    const auto order = sale_id("O-1");
    // The order is still a draft without a number, and that does not stop it from being invoiced.
    const auto invoiced = push("sales/O-1/invoice", R"({"paid":true})");
    ASSERT_EQ(invoiced.status, 200) << invoiced.body;
    // The invoice gets a reference of its own, the order's with "#invoice" behind it. That mapping
    // is what lets a repeat find the invoice again.
    EXPECT_EQ(masked(invoiced),
              R"({"external_ref":"O-1#invoice","id":"ID","kind":"invoice","number":"2024-0001","open":"0.00",)"
              R"("paid":"24.20","status":"paid","total":"24.20"})");
    const auto invoice = invoiced.json().at("id").get<std::string>();
    // The invoice points back to the order through source_id and takes over its issue date.
    EXPECT_EQ(server_->scalar("SELECT source_id || '|' || issue_date FROM invoices WHERE id = ?1", {invoice}),
              order + "|2024-03-15");
    EXPECT_EQ(payments(), "24.20|" + format_date(today_local()) + "|external|O-1#invoice");

    // Again, unpaid this time: the same invoice; the order stays a draft.
    EXPECT_EQ(push("sales/O-1/invoice", "{}").body, invoiced.body);
    // Orders and invoices share one table, so the two rows are the order and its single invoice.
    EXPECT_EQ(count("invoices"), "2");
    EXPECT_EQ(fetch("sales/O-1").json().at("status"), "draft");
    // The # has to be sent as %23, because a bare one would start the URL's fragment and cut the
    // reference short.
    EXPECT_EQ(fetch("sales/O-1%23invoice").json().at("id"), invoice);

    // A sale pushed as an invoice answers itself; an unknown sale is 404.
    ASSERT_EQ(push("sales", sale("S-1")).status, 200);
    const auto itself = push("sales/S-1/invoice", R"({"paid":true})");
    EXPECT_EQ(itself.json().at("external_ref"), "S-1");
    // S-1 was pushed unpaid and stays "sent": the paid flag has no effect on a sale that is
    // already an invoice.
    EXPECT_EQ(itself.json().at("status"), "sent");
    EXPECT_EQ(count("invoices"), "3");
    EXPECT_EQ(push("sales/nope/invoice", "{}").body, error("error.not_found"));
}

TEST_F(SalesPushTest, ConcurrentInvoicingOfOneOrderMakesOneInvoice) {
    ASSERT_EQ(push("sales", sale("O-2", R"(,"kind":"order")")).status, 200);
    std::vector<std::string> replies(10);
    std::vector<std::thread> threads;
    for (auto& reply : replies) threads.emplace_back([&] { reply = push("sales/O-2/invoice", R"({"paid":true})").body; });
    for (auto& t : threads) t.join();
    for (const auto& reply : replies) EXPECT_EQ(reply, replies[0]);
    // One row is the order, the other the invoice that the ten requests share.
    EXPECT_EQ(count("invoices"), "2");
    EXPECT_EQ(count("payments"), "1");
}

class SaleEmailTest : public SalesPushTest {
protected:
    // The mail server has to be running first, because its port is read here. STARTTLS is off to
    // match the plain mode in which the test starts it.
    void use_mail_server(const SmtpServer& smtp) {
        set_setting("smtp_host", "127.0.0.1");
        set_setting("smtp_port", std::to_string(smtp.port()));
        set_setting("smtp_starttls", "false");
        set_setting("smtp_from_email", "noreply@example.test");
    }
};

TEST_F(SaleEmailTest, APushedSaleIsMailedToItsCustomerAndAFailedMailOnlyWarns) {
    SmtpServer smtp(SmtpServer::Mode::plain);
    use_mail_server(smtp);
    const auto mailed =
        push("sales", sale("M-1", R"(,"finalize":false,"email":true)", R"({"name":"Acme","email":"acme@example.test"})"));
    ASSERT_EQ(mailed.status, 200) << mailed.body;
    // The sale asked for finalize false, yet it has a number: sending mail finalizes the document,
    // just as paying does.
    EXPECT_EQ(mailed.json().at("number"), "2024-0001");
    const auto mails = smtp.messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].dump().find("acme@example.test"), std::string::npos);

    // A repeat mails nothing; a customer without an address gets no mail, a warning, and the reply.
    EXPECT_EQ(push("sales", sale("M-1", R"(,"email":true)")).body, mailed.body);
    // The capture has to exist before the next push to catch its warning.
    LogCapture log;
    const auto unmailed = push("sales", sale("M-2", R"(,"email":true)", R"({"name":"Bakker"})"));
    EXPECT_EQ(unmailed.status, 200);
    // The sale is finalized and answered with 200 although no mail went out, so a missing address
    // does not undo it.
    EXPECT_EQ(unmailed.json().at("status"), "sent");
    EXPECT_EQ(smtp.messages().size(), 1u);
    EXPECT_NE(log.text().find("error.delivery.no_email"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace quorvane::testing
