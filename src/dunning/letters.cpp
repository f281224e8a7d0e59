/*
 * Carries one computed letter through the dunning log and the mail. The log row acts as the claim
 * on a level: it is written before mailing, and release_letter takes it away again when delivery
 * fails. The row's id, returned by claim_letter, is what ties these steps together.
 */
#include "dunning/letters.hpp"

#include <chrono>

#include "common/log.hpp"
#include "common/try.hpp"
#include "dunning/send_rules.hpp"
#include "dunning/service.hpp"
#include "dunning/store.hpp"
#include "storage/pool.hpp"

namespace quorvane::dunning {

namespace asio = boost::asio;
using storage::Connection;

namespace {


// The row of one letter: the open amount, and costs and interest together.
http::ApiResult<DunningLogEntry> log_entry(const std::string& company_id, const InvoiceDunning& dunning,
                                           std::string_view channel) {
    auto costs = dunning.costs.add(dunning.interest);
    // Stops before any row exists, so the log holds no amount that could not be computed.
    if (!costs) return std::unexpected(http::internal_error("dunning amount out of range"));
    return DunningLogEntry{
        .company_id = company_id,
        .id = "",
        .invoice_id = dunning.invoice.id,
        .level_ordinal = dunning.level.ordinal,
        .channel = std::string(channel),
        .sent_at = local_time_text(std::chrono::system_clock::now()),
        .amount_due = dunning.outstanding,
        .costs = *costs,
    };
}

}  // namespace

// The highest logged level is read in the same transaction that inserts the row. None is a normal
// answer, not an error: the level was already taken, and the caller must not mail.
asio::awaitable<http::ApiResult<std::optional<std::string>>> claim_letter(const http::AppState& state,
                                                                          const std::string& company_id,
                                                                          const InvoiceDunning& dunning,
                                                                          std::string_view channel, bool above_sent) {
    QV_CO_TRY(const auto entry, log_entry(company_id, dunning, channel));
    co_return co_await state.pool->transaction([&](Connection& conn) -> http::ApiResult<std::optional<std::string>> {
        // Without above_sent the row is inserted whatever is logged, which allows a level to be
        // repeated.
        if (above_sent) {
            QV_TRY(const auto max_sent, max_level_sent(conn, company_id, entry.invoice_id));
            if (max_sent && *max_sent >= entry.level_ordinal) return std::optional<std::string>();
        }
        QV_TRY(auto id, insert_dunning_log(conn, entry));
        return std::optional<std::string>(std::move(id));
    });
}

// A failed delete is only logged, so callers cannot tell from the call that the row is still
// there.
asio::awaitable<void> release_letter(const http::AppState& state, const std::string& company_id,
                                     const std::string& log_id) {
    auto removed =
        co_await state.pool->run([&](Connection& conn) { return delete_dunning_log(conn, company_id, log_id); });
    if (!removed)
        log::warn(log_target, "dunning_log {} van {} niet verwijderd na mislukte verzending: {}", log_id, company_id,
                  removed.error().message);
}

// Renders, then looks up the company's dispatcher, then sends; an error in either of the first two
// steps returns with nothing mailed. The claim is left alone here, so releasing it after an error
// or a failed outcome is up to the caller.
asio::awaitable<http::ApiResult<delivery::DeliveryOutcome>> email_letter(const http::AppState& state,
                                                                         const std::string& company_id,
                                                                         const InvoiceDunning& dunning) {
    QV_CO_TRY(auto pdf, co_await render_dunning_document(state, company_id, dunning));
    // Kept as a local so that it lives in the coroutine's frame until the dispatch has finished.
    const auto mail = letter_mail(dunning, std::move(pdf));
    QV_CO_TRY(const auto dispatcher, co_await delivery::company_dispatcher(state, company_id));
    co_return co_await delivery::dispatch(dispatcher, mail);
}

}  // namespace quorvane::dunning
