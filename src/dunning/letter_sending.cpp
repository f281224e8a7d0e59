// The steps of one letter (claim, mail, release) and send_invoice_dunning: the
// state, the claim of its level, then the mail (or, by post, nothing more).
#include "dunning/letter_sending.hpp"

#include <chrono>

#include "common/log.hpp"
#include "common/try.hpp"
#include "dunning/letter_sending_rules.hpp"
#include "dunning/service.hpp"
#include "dunning/store.hpp"
#include "records/error_catalogue.hpp"
#include "storage/pool.hpp"

namespace quorvane::dunning {

namespace asio = boost::asio;
using storage::Connection;

namespace {

// The row of one letter: the open amount, and costs and interest together.
http::ApiResult<DunningLogEntry> log_entry(const std::string& company_id, const InvoiceDunning& dunning,
                                           std::string_view channel) {
    // The sum can go out of range. Failing here means no row is written and, as the claim comes
    // first, no letter is mailed.
    auto costs = dunning.costs.add(dunning.interest);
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

// Each lost claim means another send logged the level first; the state is then
// worked out again. Bounded only against a claim that keeps being released.
constexpr int claim_attempts = 8;

// Reports just success or an error, which is all send_invoice_dunning needs to decide on a
// release; email_letter hands back the delivery's outcome instead.
asio::awaitable<http::ApiResult<void>> send_dunning_email(const http::AppState& state, const std::string& company_id,
                                                          const InvoiceDunning& dunning) {
    QV_CO_TRY(auto pdf, co_await render_dunning_document(state, company_id, dunning));
    co_return co_await delivery::send_pdf_mail(state, company_id, letter_mail(dunning, std::move(pdf)));
}

}  // namespace

// The row is made before the transaction opens, so sent_at is the moment of the claim, not of
// delivery. The lambda borrows the row and the parameters, which stay alive because this coroutine
// waits for the transaction to finish.
asio::awaitable<http::ApiResult<std::optional<std::string>>> claim_letter(const http::AppState& state,
                                                                          const std::string& company_id,
                                                                          const InvoiceDunning& dunning,
                                                                          std::string_view channel, bool above_sent) {
    QV_CO_TRY(const auto entry, log_entry(company_id, dunning, channel));
    co_return co_await state.pool->transaction([&](Connection& conn) -> http::ApiResult<std::optional<std::string>> {
        if (above_sent) {
            QV_TRY(const auto max_sent, max_level_sent(conn, company_id, entry.invoice_id));
            // With level 2 as the highest logged, a claim for level 2 or 1 returns none without
            // inserting, and level 3 goes on. An invoice with no logged level passes as well.
            if (max_sent && *max_sent >= entry.level_ordinal) return std::optional<std::string>();
        }
        QV_TRY(auto id, insert_dunning_log(conn, entry));
        return std::optional<std::string>(std::move(id));
    });
}

// Returns nothing even when the delete fails, so the caller can still report the delivery error
// that led here. Once the row is gone, it no longer counts towards the highest level that
// claim_letter compares with.
asio::awaitable<void> release_letter(const http::AppState& state, const std::string& company_id,
                                     const std::string& log_id) {
    auto removed =
        co_await state.pool->transaction([&](Connection& conn) { return delete_dunning_log(conn, company_id, log_id); });
    if (!removed)
        log::warn(log_target, "dunning_log {} van {} niet verwijderd na mislukte verzending: {}", log_id, company_id,
                  removed.error().message);
}

// Rendering comes first, so its error returns before anything is mailed. A returned outcome can
// itself stand for a failed delivery, so callers check both.
asio::awaitable<http::ApiResult<delivery::DeliveryOutcome>> email_letter(const http::AppState& state,
                                                                         const std::string& company_id,
                                                                         const InvoiceDunning& dunning) {
    QV_CO_TRY(auto pdf, co_await render_dunning_document(state, company_id, dunning));
    co_return co_await delivery::mail_pdf(state, company_id, letter_mail(dunning, std::move(pdf)));
}

// The texts are taken by value so that the coroutine owns them across its suspensions; the
// application state is borrowed and must outlive the call. Each attempt computes the state, claims
// its level and then mails, and the first claim won settles the answer.
asio::awaitable<http::ApiResult<SendReply>> send_invoice_dunning(const http::AppState& state, std::string company_id,
                                                                 std::string invoice_id, std::string channel,
                                                                 std::optional<std::int64_t> requested_level) {
    const bool by_post = channel == channel_post;
    for (int attempt = 0; attempt < claim_attempts; ++attempt) {
        // Computed anew in each attempt, because after a lost claim the earlier state describes a
        // level that has been logged in the meantime.
        QV_CO_TRY(const auto dunning,
                  co_await compute_invoice_dunning(*state.pool, company_id, invoice_id, requested_level));
        // Checked before the claim, so a customer without an address leaves no log row behind.
        // Letters by post need no address here.
        if (!by_post && !reachable_by_email(dunning))
            co_return std::unexpected(http::validation_error(records::error_keys::delivery_no_email));
        // A level the caller asked for skips the comparison with the levels already logged, so it
        // can be sent again. Such a claim yields an id or an error, never none, and so does not
        // repeat the loop.
        QV_CO_TRY(const auto claim,
                  co_await claim_letter(state, company_id, dunning, channel, !requested_level.has_value()));
        if (!claim) continue;
        if (!by_post) {
            if (auto sent = co_await send_dunning_email(state, company_id, dunning); !sent) {
                // The row must go before the error is returned, or the log would go on showing a
                // letter that was not delivered.
                co_await release_letter(state, company_id, *claim);
                co_return std::unexpected(std::move(sent.error()));
            }
        }
        // By post the log row is the whole of the sending; printable tells the caller that the
        // letter is still to be printed.
        co_return SendReply{.channel = channel, .level = dunning.level.ordinal, .printable = by_post};
    }
    // Reached when all eight attempts lost their claim.
    co_return std::unexpected(http::validation_error(std::string(nothing_due)));
}

}  // namespace quorvane::dunning
