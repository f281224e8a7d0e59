// The dashboard figures over documents in memory: the summary's two ranked
// lists, the top customers' limit and ranking, and the revenue buckets.
#include "reports/dashboard_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "records/json_writer.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::reports {
namespace {

// An item of the ranking test: the place it was offered at, and its relation's text.
struct Offered {
    std::size_t n = 0;
    std::string who;
};

}  // namespace
}  // namespace quorvane::reports

template <>
struct quorvane::records::Record<quorvane::reports::Offered> {
    using T = quorvane::reports::Offered;
    static constexpr std::string_view name = "Offered";
    static constexpr auto members = std::tuple{
        required("n", &T::n),
        required("who", &T::who),
    };
};

namespace quorvane::reports {
namespace {

using records::DocKind;
using records::Invoice;

const Date today = *parse_date("2025-03-15");

Invoice invoice(const std::string& id, int issued_days_ago, std::optional<int> due_days_ago = std::nullopt,
                const std::string& price = "10.00", DocKind kind = DocKind::invoice) {
    records::InvoiceLine line;
    line.line_nr = 1;
    line.description = "Werk";
    line.quantity = "1";
    line.unit_price = price;
    line.vat = records::VatTreatment::exempt;
    Invoice d;
    d.id = id;
    d.kind = kind;
    d.number = "N-" + id;
    d.relation_id = "R-" + id;
    d.issue_date = add_days(today, -issued_days_ago);
    if (due_days_ago) d.due_date = add_days(today, -*due_days_ago);
    d.lines = {line};
    return d;
}

template <typename Item>
std::vector<std::string> members(const std::vector<Item>& list, std::string Item::*member) {
    std::vector<std::string> found;
    for (const auto& item : list) found.push_back(item.*member);
    return found;
}

TEST(DashboardSummary, TopOpenRanksByDaysOverdueAndRecentByIssueDateSixEach) {
    const std::vector<Invoice> documents{
        invoice("a", 40, 0),  invoice("b", 40, -5), invoice("c", 40, 10), invoice("d", 40),
        invoice("e", 40, 30), invoice("f", 40, 10), invoice("g", 40, -1), invoice("h", 1, 0),
    };
    const auto summary = summary_reply(documents, {}, {}, {}, today);
    ASSERT_TRUE(summary);
    EXPECT_EQ(members(summary->top_open, &TopOpenItem::number),
              (std::vector<std::string>{"N-e", "N-c", "N-f", "N-a", "N-b", "N-d"}));
    EXPECT_EQ(summary->top_open[0].days_overdue, 30);
    EXPECT_FALSE(summary->top_open[3].days_overdue);
    EXPECT_EQ(records::value_text(summary->overdue), R"({"count":3,"total":"30.00"})");
    // The newest issue date first, then list order among equal dates.
    EXPECT_EQ(members(summary->recent, &RecentItem::number),
              (std::vector<std::string>{"N-h", "N-a", "N-b", "N-c", "N-d", "N-e"}));
}

// The summary's lists keep six entries as they are offered: the same six, in the
// same order, as a stable sort of all of them by key, largest first; only the
// relations of those six are asked for their names, each written into its entry.
TEST(TopItems, KeepsWhatAStableSortOfEverythingOfferedPutsFirst) {
    const std::vector<std::vector<int>> offers = {
        {},
        {3},
        {1, 2, 3, 4, 5, 6, 7, 8},
        {8, 7, 6, 5, 4, 3, 2, 1},
        {5, 5, 5, 5, 5, 5, 5, 5, 5},
        {0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 9, 0},
        {2, 7, 2, 7, 1, 8, 8, 1, 7, 2, 3, 3, 9},
    };
    for (const auto& keys : offers) {
        TopItems<int, Offered> top(summary_list_length);
        std::vector<std::pair<int, std::size_t>> all;
        std::size_t made = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            all.emplace_back(keys[i], i);
            top.offer(keys[i], "R" + std::to_string(i), [&] {
                ++made;
                return Offered{i, {}};
            });
        }
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        nlohmann::json want = nlohmann::json::array();
        std::vector<std::string> relations;
        const RelationNames names{{"R1", "One"}};
        for (std::size_t i = 0; i < all.size() && i < summary_list_length; ++i) {
            const auto relation = "R" + std::to_string(all[i].second);
            relations.push_back(relation);
            want.push_back({{"n", all[i].second}, {"who", relation == "R1" ? "One" : relation}});
        }
        std::vector<std::string> asked;
        top.add_relations_to(asked);
        EXPECT_EQ(asked, relations) << nlohmann::json(keys).dump();
        EXPECT_EQ(records::to_json(std::move(top).list(names, &Offered::who)), want) << nlohmann::json(keys).dump();
        // Offered largest first (ties too), nothing after the sixth is ever made.
        if (std::ranges::is_sorted(keys, std::greater<>())) {
            EXPECT_EQ(made, std::min(keys.size(), summary_list_length)) << nlohmann::json(keys).dump();
        }
    }
}

// An invoice known to be paid in full comes with no paid amount: it counts in the
// revenue and in `recent`, and nothing of it is open, however little was paid.
TEST(DashboardSummary, AnInvoiceKnownPaidInFullLeavesNothingOpen) {
    DashboardSummary summary(today);
    ASSERT_TRUE(summary.add(invoice("settled", 3, 40), std::nullopt));
    ASSERT_TRUE(summary.add(invoice("unpaid", 2, 40), Decimal::zero()));
    const auto reply = std::move(summary).reply({}, {});
    EXPECT_EQ(records::value_text(reply.open), R"({"count":1,"total":"10.00"})");
    EXPECT_EQ(records::value_text(reply.overdue), R"({"count":1,"total":"10.00"})");
    EXPECT_EQ(members(reply.top_open, &TopOpenItem::number), (std::vector<std::string>{"N-unpaid"}));
    EXPECT_EQ(members(reply.recent, &RecentItem::number), (std::vector<std::string>{"N-unpaid", "N-settled"}));
    EXPECT_EQ(reply.revenue_year.to_string(), "20.00");
}

TEST(DashboardSummary, LastYearCountsInOpenButNotInRevenue) {
    const auto summary = summary_reply({invoice("old", 120, 90)}, {}, {}, {}, today);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->revenue_year.to_string(), "0");
    EXPECT_EQ(records::value_text(summary->vat), "[]");
    EXPECT_EQ(records::value_text(summary->open), R"({"count":1,"total":"10.00"})");
}

TEST(TopCustomers, LimitIsClampedAndOnlyPositiveTotalsRank) {
    struct Case {
        std::optional<std::uint64_t> given;
        std::size_t limit;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, 8}, {0, 1}, {1, 1}, {50, 50}, {51, 50}, {500, 50}}) {
        EXPECT_EQ(top_customers_limit(c.given), c.limit);
    }
    auto small = invoice("s", 1, std::nullopt, "20.00");
    auto big = invoice("b", 2, std::nullopt, "30.00");
    auto cancelled = invoice("c", 3, std::nullopt, "30.00", DocKind::credit_note);
    cancelled.relation_id = big.relation_id;
    auto last_month = invoice("l", 30, std::nullopt, "99.00");
    const auto reply =
        top_customers_reply({small, big, cancelled, last_month}, {{"R-s", "Small"}}, Period::month, 8, today);
    ASSERT_TRUE(reply);
    EXPECT_EQ(records::value_text(*reply), R"({"items":[{"name":"Small","total":"20.00"}],"period":"month"})");
    const auto quarter = top_customers_reply({small, big, cancelled, last_month}, {}, Period::quarter, 1, today);
    EXPECT_EQ(records::value_text(*quarter), R"({"items":[{"name":"R-l","total":"99.00"}],"period":"quarter"})");
}

TEST(RevenueSeries, OnlyDocumentsInTheWindowAreComputed) {
    auto spoiled = invoice("x", 2000, std::nullopt, "not a price");
    const auto reply = revenue_series_reply({invoice("a", 0), spoiled}, Period::year, today);
    ASSERT_TRUE(reply);
    EXPECT_EQ(records::value_text(reply->points.back()), R"({"gross":"10.00","key":"2025"})");
    EXPECT_EQ(records::value_text(reply->points.front()), R"({"gross":"0","key":"2021"})");
    EXPECT_FALSE(revenue_series_reply({invoice("a", 0), invoice("y", 10, std::nullopt, "?")}, Period::year, today));
}

// The summary folded over only the documents it reads (this year's, the open
// invoices and the invoices of the six last issue dates, drafts counted apart)
// answers what it answers over the whole list: what it leaves out cannot change
// a figure. Many documents share an issue date, so the sixth one is a tie.
TEST(DashboardSummary, TheDocumentsItReadsGiveTheWholeListsAnswer) {
    std::vector<Invoice> documents;
    PaidAmounts paid;
    std::uint64_t drafts = 0;
    for (int i = 0; i < 400; ++i) {
        const auto kinds = std::array{DocKind::invoice, DocKind::invoice, DocKind::credit_note, DocKind::quote};
        auto document = invoice(std::to_string(i), (i * 37) % 900 + 3 * (i % 5), (i * 11) % 120 - 40,
                                std::to_string(10 + i % 7) + ".00", kinds[i % 4]);
        if (i % 13 == 0) {
            document.number.reset();
            if (document.kind == DocKind::invoice) ++drafts;
        }
        if (i % 3 != 0) paid[document.id] = *Decimal::parse(i % 3 == 1 ? "100.00" : "5.00");
        documents.push_back(std::move(document));
    }
    const auto whole = summary_reply(documents, paid, {}, {}, today);
    ASSERT_TRUE(whole);

    // The issue date of the sixth last issued invoice.
    std::vector<Date> invoice_dates;
    for (const auto& d : documents)
        if (d.number && d.kind == DocKind::invoice) invoice_dates.push_back(d.issue_date);
    std::sort(invoice_dates.rbegin(), invoice_dates.rend());
    const Date latest = invoice_dates.at(5);

    DashboardSummary read(today);
    read.add_drafts(drafts);
    std::size_t taken = 0;
    for (const auto& d : documents) {
        if (!d.number) continue;
        const bool open = d.kind == DocKind::invoice && paid_of(paid, d.id) < *Decimal::parse("10.00");
        const bool recent = d.kind == DocKind::invoice && d.issue_date >= latest;
        if (d.issue_date.year != today.year && !open && !recent) continue;
        ASSERT_TRUE(read.add(d, paid_of(paid, d.id)));
        ++taken;
    }
    EXPECT_LT(taken, documents.size() / 2);
    EXPECT_EQ(records::value_text(std::move(read).reply({}, {})), records::value_text(*whole));
}

}  // namespace
}  // namespace quorvane::reports
