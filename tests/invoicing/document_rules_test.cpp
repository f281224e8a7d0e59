// The rules around documents that need no database: list filters, convert
// targets, number words, the paid status and payment dates.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "invoicing/kind_rules.hpp"
#include "invoicing/filter_rules.hpp"
#include "invoicing/payment_rules.hpp"
#include "support/sample_values.hpp"

namespace quorvane::invoicing {
namespace {

using records::DocKind;
using records::InvoiceStatus;

// Turns a parse result into text so that a failed comparison prints a readable word. An empty
// optional means no filter and shows as "(all)", which keeps it apart from a filter on some kind.
std::string kind_text(std::optional<DocKind> kind) {
    return kind ? std::string(records::enum_text(*kind)) : std::string("(all)");
}

// Same form as kind_text, for a status: "(all)" stands for an empty optional, that is, a list that
// is not narrowed by status.
std::string status_text(std::optional<InvoiceStatus> status) {
    return status ? std::string(records::enum_text(*status)) : std::string("(all)");
}

// Three outcomes are kept apart: absent or blank text gives no filter, a known word gives its kind
// after trimming, and any other text here gives invoice. So "Quote" lists invoices, because
// matching is case-sensitive, and does not widen the list to all documents.
TEST(KindFilter, TrimsThenFallsBackToInvoice) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "(all)"}, {"", "(all)"},        {"   ", "(all)"},
        {" quote ", "quote"},    {"order", "order"},   {"credit_note", "credit_note"},
        {"invoice", "invoice"},  {"Quote", "invoice"}, {"foo", "invoice"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(kind_text(parse_kind_filter(text)), expected) << text.value_or("none");
}

// An unknown status is treated differently from an unknown kind: it drops the filter instead of
// falling back to one value. "accepted" and "Paid" therefore show the unfiltered list, while "
// paid " is trimmed first and does filter.
TEST(StatusFilter, OnlyTheSixListStatusesFilter) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "(all)"}, {"", "(all)"},
        {" paid ", "paid"},      {"draft", "draft"},
        {"sent", "sent"},        {"partially_paid", "partially_paid"},
        {"overdue", "overdue"},  {"cancelled", "cancelled"},
        {"accepted", "(all)"},   {"rejected", "(all)"},
        {"expired", "(all)"},    {"Paid", "(all)"},
        {"void", "(all)"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(status_text(parse_status_filter(text)), expected) << text.value_or("none");
}

// This parser is stricter than the list filter: " quote" is not trimmed and so becomes invoice.
// "credit" is the counter word of a credit note, not its kind word, and is not accepted as a
// target either.
TEST(ConvertTarget, ExactWordsOnlyWithoutTrimming) {
    const std::vector<std::pair<std::optional<std::string>, DocKind>> cases = {
        {std::nullopt, DocKind::invoice}, {"quote", DocKind::quote},
        {"order", DocKind::order},        {"credit_note", DocKind::credit_note},
        {" quote", DocKind::invoice},     {"Quote", DocKind::invoice},
        {"", DocKind::invoice},           {"credit", DocKind::invoice},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(convert_target(text), expected) << text.value_or("none");
}

// The counter word names the number series and the prefix goes in front of the printed number.
// They differ for a credit note: it counts under "credit" and prints "CN-", while its kind word
// stays "credit_note". Changing a counter word would start a new series from one.
TEST(DocumentKinds, CounterWordsPrefixesAndSwitches) {
    struct Case {
        DocKind kind;
        std::string word;
        std::string prefix;
        // The settings key that turns the kind on or off; nullopt marks a kind that has no switch.
        std::optional<std::string_view> key;
    };
    const std::vector<Case> cases = {
        {DocKind::invoice, "invoice", "", std::nullopt},
        {DocKind::quote, "quote", "OFF-", "enable_quotes"},
        {DocKind::order, "order", "ORD-", "enable_orders"},
        {DocKind::credit_note, "credit", "CN-", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(counter_word(c.kind), c.word);
        EXPECT_EQ(number_prefix(c.kind), c.prefix);
        // The result is a pointer that is null for kinds without a switch, so it has to be tested
        // before the key is read.
        const auto* key = kind_switch(c.kind);
        EXPECT_EQ(key ? std::optional(key->info.key) : std::nullopt, c.key);
    }
}

TEST(ConvertedCopy, KeepsContentAndStartsAFreshDraftPointingAtItsSource) {
    // The source is filled with values that a copy must not take over: a number, a paid status and
    // a source_id of its own. A copy that merely changed the kind would fail on each of them.
    records::Invoice source;
    source.company_id = "acme";
    source.id = "src";
    source.kind = DocKind::invoice;
    source.number = "2025-0001";
    source.source_id = "older";
    source.relation_id = "000001";
    source.issue_date = Date{2025, 3, 1};
    source.due_date = Date{2025, 3, 15};
    source.reference = "ref";
    source.status = InvoiceStatus::paid;
    source.prices_include_vat = true;
    source.lines.push_back(records::InvoiceLine{1, records::LineType::item, "Werk", "2", "uur", "50.00",
                                                records::VatTreatment::reduced, "10", "ART-00001"});

    auto copy = converted_copy(source, DocKind::credit_note);
    // Expected starts as the whole source and changes just five members, so a copy that lost or
    // altered the dates, the reference, the price mode or the lines fails too. source_id becomes
    // "src", the direct source, and not the "older" one that the source itself came from. The id
    // is left empty.
    auto expected = source;
    expected.id = "";
    expected.kind = DocKind::credit_note;
    expected.number.reset();
    expected.source_id = "src";
    expected.status = InvoiceStatus::draft;
    EXPECT_EQ(copy, expected);
}

using quorvane::testing::dec;

TEST(PaidStatus, FollowsTheSumOfPaymentsAgainstATotalAboveZero) {
    struct Case {
        std::string total, paid;
        InvoiceStatus current, expected;
    };
    // The current status counts only while nothing has been paid: 0 on an overdue document leaves
    // it overdue, but 10 on a cancelled one makes it partially_paid. Paid needs a total above zero
    // and payments that reach it, so 5 against a total of 0 stays partially_paid. Amounts compare
    // by value, so "121" meets "121.00".
    const std::vector<Case> cases = {
        {"121.00", "0", InvoiceStatus::sent, InvoiceStatus::sent},
        {"121.00", "75.00", InvoiceStatus::sent, InvoiceStatus::partially_paid},
        {"121.00", "121", InvoiceStatus::partially_paid, InvoiceStatus::paid},
        {"121.00", "131.00", InvoiceStatus::overdue, InvoiceStatus::paid},
        {"121.00", "10", InvoiceStatus::cancelled, InvoiceStatus::partially_paid},
        {"0", "5", InvoiceStatus::sent, InvoiceStatus::partially_paid},
        {"-50.00", "10", InvoiceStatus::sent, InvoiceStatus::partially_paid},
        {"-50.00", "0", InvoiceStatus::overdue, InvoiceStatus::overdue},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paid_status(dec(c.total), dec(c.paid), c.current), c.expected) << c.total << " " << c.paid;
}

TEST(OpenRemainder, OnlyWhatIsStillOpen) {
    struct Case {
        std::string total, paid;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"121.00", "21", "100.00"},      {"121.00", "0", "121.00"},     {"121.00", "121.00", std::nullopt},
        {"121.00", "130", std::nullopt}, {"-10.00", "0", std::nullopt}, {"0", "0", std::nullopt},
    };
    for (const auto& c : cases) {
        // Two layers come back: the outer one tells whether the calculation worked, the inner one
        // whether anything is left to pay. A total of 121.00 with 21 paid leaves 100.00; an exact
        // payment, an overpayment and a total of zero or less leave nothing.
        auto rest = open_remainder(dec(c.total), dec(c.paid));
        ASSERT_TRUE(rest.has_value());
        EXPECT_EQ(rest->has_value() ? std::optional<std::string>((*rest)->to_string()) : std::nullopt, c.expected)
            << c.total << " " << c.paid;
    }
}

TEST(SummaryAfterPayment, RefusesAPaymentAtTheLimitOrOneThatBringsThePaidTotalThere) {
    struct Case {
        std::string what, total, paid, amount, expected;
    };
    // The limit is 10^15 and it applies to the new paid total, not just to the single payment:
    // 500000000000000.00 plus 499999999999999.99 ends one cent below and passes, one cent more is
    // refused. The open amount may go far below zero, as in 100.00 minus 999999999999999.99.
    const std::vector<Case> cases = {
        {"just below the limit", "100.00", "0", "999999999999999.99", "999999999999999.99/-999999999999899.99"},
        {"at the limit", "100.00", "0", "1e15", "error.payment.invalid_amount"},
        {"a total paid a cent below the limit", "100.00", "500000000000000.00", "499999999999999.99",
         "999999999999999.99/-999999999999899.99"},
        {"a total paid at the limit", "100.00", "500000000000000.00", "500000000000000.00",
         "error.payment.invalid_amount"},
        {"on top of payments as large", "100.00", "999999999999999.99", "999999999999999.99",
         "error.payment.invalid_amount"},
        // 99.9999999999999999999999999999 needs 30 digits: rounded to 26 places.
        {"an open amount beyond the scale", "100.00", "0", "0.0000000000000000000000000001",
         "0.0000000000000000000000000001/100.00000000000000000000000000"},
    };
    for (const auto& c : cases) {
        auto after = summary_after_payment(dec(c.total), dec(c.paid), dec(c.amount));
        // One text covers both outcomes: "paid/open" on success, the error key on refusal. The
        // amounts are compared as text, so the number of decimals counts as well.
        EXPECT_EQ(
            after ? after->paid.to_string() + "/" + after->open.to_string() : std::string(error_key(after.error())),
            c.expected)
            << c.what;
    }
}

TEST(PaymentDate, BlankIsTodayAndAnythingElseMustBeADate) {
    // Today is passed in, so the blank cases have a fixed answer on whatever day the test runs.
    const Date today{2025, 6, 30};
    // Text that is not blank has to be a real calendar date in year-month-day order. " 2025-3-1 "
    // is trimmed and padded to "2025-03-01", while 30 February, day-first order and trailing
    // characters give nullopt and do not fall back to today.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::nullopt, "2025-06-30"}, {"", "2025-06-30"},           {"  ", "2025-06-30"},
        {"2025-03-01", "2025-03-01"}, {" 2025-3-1 ", "2025-03-01"}, {"gisteren", std::nullopt},
        {"2025-02-30", std::nullopt}, {"01-03-2025", std::nullopt}, {"2025-03-01x", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(payment_date(text, today), expected) << text.value_or("none");
}

// A payment is made only valid: the amount above zero and below the limit
// first, then a date that reads, kept in its one form.
TEST(PaymentToRecord, IsMadeOnlyWithAnAmountAboveZeroBelowTheLimitAndADate) {
    struct Case {
        std::string what, amount, paid_on, expected;
    };
    // An empty date is refused here, whereas payment_date reads it as today, so that default has
    // to be applied before the payment is made. When both values are bad, the amount decides which
    // error is given.
    const std::vector<Case> cases = {
        {"a cent", "0.01", "2025-03-01", "0.01 2025-03-01"},
        {"a date written loosely", "10", " 2025-3-1 ", "10 2025-03-01"},
        {"just below the limit", "999999999999999.99", "2025-03-01", "999999999999999.99 2025-03-01"},
        {"zero", "0", "2025-03-01", "error.payment.invalid_amount"},
        {"zero with cents", "0.00", "2025-03-01", "error.payment.invalid_amount"},
        {"negative", "-0.01", "2025-03-01", "error.payment.invalid_amount"},
        {"at the limit", "1e15", "2025-03-01", "error.payment.invalid_amount"},
        {"no date", "10", "", "error.payment.invalid_date"},
        {"a date that is none", "10", "2025-02-30", "error.payment.invalid_date"},
        {"the amount is checked before the date", "0", "gisteren", "error.payment.invalid_amount"},
    };
    for (const auto& c : cases) {
        const auto made = PaymentToRecord::of_amount(dec(c.amount), c.paid_on, "bank", std::nullopt);
        EXPECT_EQ(made ? made->amount()->to_string() + " " + made->paid_on() : std::string(error_key(made.error())),
                  c.expected)
            << c.what;
    }
    // A remainder payment carries no amount: nullopt leaves the sum to be worked out from what is
    // open. Its date is checked just as for a payment with an amount.
    const auto remainder = PaymentToRecord::of_remainder("2025-03-01", "manual", "volledig voldaan");
    ASSERT_TRUE(remainder.has_value());
    EXPECT_EQ(remainder->amount(), std::nullopt);
    EXPECT_EQ(PaymentToRecord::of_remainder("morgen", "manual", std::nullopt).error(),
              InvoiceError::paid_on_unreadable);
}

}  // namespace
}  // namespace quorvane::invoicing
