#include <algorithm>
#include <optional>
#include <vector>

#include "bank/matching_rules.hpp"
#include "bank/open_invoices.hpp"
#include "bank/service.hpp"
#include "bank/store.hpp"
#include "common/try.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/service.hpp"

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

// The entries handed on as the rows are read; the open invoices and the
// entries are read in one snapshot.
http::ApiResult<void> hand_on_entries(storage::Connection& conn, std::string_view company_id, std::string_view status,
                                      const ListedEntrySink& each) {
    QV_TRY(auto open, read_open_invoice_table(conn, company_id));
    const InvoiceMatcher matcher(std::move(open));
    QV_TRY(const auto counted, count_bank_entries(conn, company_id, status));
    each.expect(static_cast<std::size_t>(std::max<std::int64_t>(counted, 0)));
    QV_CHECK(for_each_bank_entry(conn, company_id, status, [&](BankEntry&& entry) {
        return each.take(listed_entry(std::move(entry), matcher));
    }));
    return {};
}

// What a list of the company's entries reads: its entries (of every status)
// and the invoices that can still be open, which the matcher holds.
struct ListRows {
    std::int64_t entries = 0;
    std::int64_t invoices = 0;
};

asio::awaitable<http::ApiResult<ListRows>> list_rows(const http::AppState& state, const std::string& company_id) {
    co_return co_await state.pool->read([&](storage::Connection& conn) -> http::ApiResult<ListRows> {
        QV_TRY(const auto entries, count_bank_entries(conn, company_id, ""));
        QV_TRY(const auto invoices, invoicing::count_picked_documents(conn, company_id, invoicing::open_invoices()));
        return ListRows{entries, invoices};
    });
}

}  // namespace

asio::awaitable<http::ApiResult<void>> list_bank_entries(const http::AppState& state, std::string company_id,
                                                         std::optional<std::string> status,
                                                         const ListedEntrySink& each) {
    const std::string wanted = status.value_or(std::string(status_unmatched));
    QV_CO_TRY(const auto rows, co_await list_rows(state, company_id));
    // Matching entries against thousands of open invoices takes a while: off
    // the I/O threads, and in a turn of the bulk readers when there are many.
    co_return co_await state.pool->list_read(company_id, rows.entries + rows.invoices, [&](storage::Connection& conn) {
        return storage::read_in_one_snapshot(conn, [&] { return hand_on_entries(conn, company_id, wanted, each); });
    });
}

asio::awaitable<http::ApiResult<std::vector<OpenInvoice>>> list_open_invoices(const http::AppState& state,
                                                                              std::string company_id) {
    QV_CO_TRY(const auto rows, co_await state.pool->read([&](storage::Connection& conn) {
        return invoicing::count_picked_documents(conn, company_id, invoicing::open_invoices());
    }));
    QV_CO_TRY(auto open, co_await state.pool->list_read(company_id, rows, [&](storage::Connection& conn) {
        return read_open_invoices(conn, company_id);
    }));
    std::stable_sort(open.begin(), open.end(),
                     [](const OpenInvoice& a, const OpenInvoice& b) { return a.number < b.number; });
    co_return std::move(open);
}

}  // namespace quorvane::bank
