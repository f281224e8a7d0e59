#include "bank/service.hpp"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <unordered_map>

#include "bank/matching_rules.hpp"
#include "bank/open_invoice_rules.hpp"
#include "bank/store.hpp"
#include "common/blocking.hpp"
#include "common/try.hpp"
#include "http/large_reply.hpp"
#include "invoicing/service.hpp"
#include "records/json_writer.hpp"
#include "relations/service.hpp"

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

nlohmann::json entry_item(const BankEntry& entry, const InvoiceMatcher& matcher) {
    const Decimal amount = entry_amount(entry.amount);
    std::vector<MatchCandidate> candidates;
    if (amount > Decimal::zero() && entry.status == status_unmatched)
        candidates = matcher.match(bank_line_from_entry(entry, amount));
    nlohmann::json item = records::to_json(entry);
    item["candidates"] = records::to_json(candidates);
    return item;
}

asio::awaitable<http::ApiResult<std::vector<BankEntry>>> stored_entries(const http::AppState& state,
                                                                        std::string company_id, std::string status) {
    QV_CO_TRY(auto entries, co_await state.pool->run([&](storage::Connection& conn) {
        return select_bank_entries(conn, company_id, status);
    }));
    co_return std::move(entries);
}

// The company's numbered invoices with an amount open, newest created first.
asio::awaitable<http::ApiResult<std::vector<OpenInvoice>>> open_invoices_for_matching(const http::AppState& state,
                                                                                      std::string company_id) {
    QV_CO_TRY(const auto invoices,
              co_await invoicing::list_numbered_invoices(*state.pool, company_id, records::DocKind::invoice));
    QV_CO_TRY(const auto paid, co_await invoicing::paid_by_invoice(*state.pool, company_id));
    QV_CO_TRY(auto relation_list, co_await relations::list_relations(*state.pool, company_id, std::nullopt));
    std::unordered_map<std::string, records::Relation> relations;
    for (auto& relation : relation_list) relations.emplace(relation.id, std::move(relation));
    // Thousands of documents and their totals: off the I/O threads.
    auto open = co_await run_blocking(state.blocking, [&] { return open_invoices(invoices, paid, relations); });
    if (!open) co_return std::unexpected(invoicing::invoice_error(open.error()));
    co_return std::move(*open);
}

}  // namespace

asio::awaitable<http::ApiResult<nlohmann::json>> list_bank_entries(const http::AppState& state, std::string company_id,
                                                                   std::optional<std::string> status) {
    // The two reads are independent and run on two of the pool's connections at once.
    using namespace boost::asio::experimental::awaitable_operators;
    auto [entries, open] =
        co_await (stored_entries(state, company_id, status.value_or(std::string(status_unmatched))) &&
                  open_invoices_for_matching(state, company_id));
    if (!entries) co_return std::unexpected(std::move(entries).error());
    if (!open) co_return std::unexpected(std::move(open).error());
    auto match_all = [&] {
        const InvoiceMatcher matcher(std::move(*open));
        nlohmann::json items = nlohmann::json::array();
        for (const BankEntry& entry : *entries) items.push_back(entry_item(entry, matcher));
        return nlohmann::json{{"items", std::move(items)}};
    };
    co_return co_await run_blocking(state.blocking, match_all);
}

asio::awaitable<http::ApiResult<std::size_t>> bank_entries_estimate(const http::AppState& state,
                                                                   std::string company_id) {
    // An entry is about 450 bytes of JSON, a credit's suggestions about as much again.
    constexpr std::size_t bytes_per_entry = 900;
    QV_CO_TRY(const auto rows, co_await state.pool->run([&](storage::Connection& conn) {
        return count_bank_entries(conn, company_id);
    }));
    co_return http::rows_of(rows, bytes_per_entry);
}

asio::awaitable<http::ApiResult<nlohmann::json>> list_open_invoices(const http::AppState& state,
                                                                    std::string company_id) {
    QV_CO_TRY(auto open, co_await open_invoices_for_matching(state, company_id));
    std::stable_sort(open.begin(), open.end(),
                     [](const OpenInvoice& a, const OpenInvoice& b) { return a.number < b.number; });
    co_return nlohmann::json{{"items", records::to_json(open)}};
}

}  // namespace quorvane::bank
