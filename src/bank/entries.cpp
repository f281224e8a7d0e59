#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "bank/matching_rules.hpp"
#include "bank/open_invoices.hpp"
#include "bank/service.hpp"
#include "bank/store.hpp"
#include "common/try.hpp"
#include "http/large_reply.hpp"
#include "records/json_writer.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::bank {
namespace {

// An entry as the list writes it: the entry's members and its `candidates`.
struct ListedEntry : BankEntry {
    std::vector<MatchCandidate> candidates;
};

}  // namespace
}  // namespace quorvane::bank

template <>
struct quorvane::records::Record<quorvane::bank::ListedEntry> {
    using T = quorvane::bank::ListedEntry;
    static constexpr std::string_view name = "ListedEntry";
    static constexpr auto members =
        std::tuple_cat(Record<quorvane::bank::BankEntry>::members, std::tuple{required("candidates", &T::candidates)});
};

namespace quorvane::bank {
namespace {

namespace asio = boost::asio;

// An amount text as the entry list reads it: plain or scientific; zero when
// it does not read.
Decimal entry_amount(const std::string& text) { return Decimal::parse(text).value_or(Decimal::zero()); }

// What the matcher reads of an entry.
BankLine bank_line_from_entry(const BankEntry& entry, const Decimal& amount) {
    return BankLine{parse_date(entry.booked_on).value_or(today_local()),
                    amount,
                    entry.currency,
                    entry.counterparty_name,
                    entry.counterparty_iban,
                    entry.description,
                    entry.structured_ref,
                    ""};
}

// Only an unmatched credit gets suggestions.
ListedEntry listed_entry(BankEntry&& entry, const InvoiceMatcher& matcher) {
    ListedEntry listed{std::move(entry), {}};
    const Decimal amount = entry_amount(listed.amount);
    if (amount > Decimal::zero() && listed.status == status_unmatched)
        listed.candidates = matcher.match(bank_line_from_entry(listed, amount));
    return listed;
}

// The list's body, written entry by entry as the rows are read; the open
// invoices and the entries are read in one snapshot.
http::ApiResult<std::string> write_entry_list(storage::Connection& conn, std::string_view company_id,
                                              std::string_view status) {
    QV_TRY(auto open, read_open_invoice_table(conn, company_id));
    const InvoiceMatcher matcher(std::move(open));
    QV_TRY(const auto counted, count_bank_entries(conn, company_id, status));
    records::ItemsText text(static_cast<std::size_t>(std::max<std::int64_t>(counted, 0)));
    QV_CHECK(for_each_bank_entry(conn, company_id, status, [&](BankEntry&& entry) -> storage::Result<void> {
        text.add(listed_entry(std::move(entry), matcher));
        return {};
    }));
    return std::move(text).finish();
}

}  // namespace

asio::awaitable<http::ApiResult<std::string>> list_bank_entries(const http::AppState& state, std::string company_id,
                                                                std::optional<std::string> status) {
    const std::string wanted = status.value_or(std::string(status_unmatched));
    // Thousands of documents, entries and their matching: on one of the pool's
    // connections for bulk reads, off the I/O threads.
    auto write = [&](storage::Connection& conn) {
        return storage::read_in_one_snapshot(conn, [&] { return write_entry_list(conn, company_id, wanted); });
    };
    co_return co_await state.pool->bulk_read(write);
}

asio::awaitable<http::ApiResult<std::size_t>> bank_entries_estimate(const http::AppState& state,
                                                                    std::string company_id) {
    // What building the list holds is its text, made room for once: an entry is
    // about 300 bytes of it, each suggestion about 100 more; and the matcher's
    // table of the open invoices, about 150 bytes an invoice (counted here as
    // every invoice that can still be open: an upper bound that costs one count).
    constexpr std::size_t bytes_per_entry = 450;
    constexpr std::size_t bytes_per_invoice = 150;
    QV_CO_TRY(const auto rows, co_await state.pool->read([&](storage::Connection& conn) {
        return count_bank_entries(conn, company_id, "");
    }));
    QV_CO_TRY(const auto invoices, co_await state.pool->read([&](storage::Connection& conn) {
        return invoicing::count_picked_documents(conn, company_id, invoicing::open_invoices());
    }));
    co_return http::rows_of(rows, bytes_per_entry) + http::rows_of(invoices, bytes_per_invoice);
}

asio::awaitable<http::ApiResult<nlohmann::json>> list_open_invoices(const http::AppState& state,
                                                                    std::string company_id) {
    QV_CO_TRY(auto open, co_await state.pool->bulk_read(
                             [&](storage::Connection& conn) { return read_open_invoices(conn, company_id); }));
    std::stable_sort(open.begin(), open.end(),
                     [](const OpenInvoice& a, const OpenInvoice& b) { return a.number < b.number; });
    co_return nlohmann::json{{"items", records::to_json(open)}};
}

}  // namespace quorvane::bank
