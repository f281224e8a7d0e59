// send_invoice_dunning: the state, the claim of its level, then the mail (or,
// by post, nothing more).
#include "common/try.hpp"
#include "dunning/letters.hpp"
#include "dunning/send_rules.hpp"
#include "dunning/service.hpp"

namespace quorvane::dunning {

namespace asio = boost::asio;

namespace {

// Each lost claim means another send logged the level first; the state is then
// worked out again. Bounded only against a claim that keeps being released.
constexpr int claim_attempts = 8;

asio::awaitable<http::ApiResult<void>> send_dunning_email(const http::AppState& state, const std::string& company_id,
                                                          const InvoiceDunning& dunning) {
    QV_CO_TRY(const auto outcome, co_await email_letter(state, company_id, dunning));
    if (outcome.failed()) co_return std::unexpected(http::validation_error("error.delivery.failed"));
    co_return http::ApiResult<void>();
}

}  // namespace

asio::awaitable<http::ApiResult<SendReply>> send_invoice_dunning(const http::AppState& state, std::string company_id,
                                                                 std::string invoice_id, std::string channel,
                                                                 std::optional<std::int64_t> requested_level) {
    const bool by_post = channel == channel_post;
    for (int attempt = 0; attempt < claim_attempts; ++attempt) {
        QV_CO_TRY(const auto dunning,
                  co_await compute_invoice_dunning(*state.pool, company_id, invoice_id, requested_level));
        if (!by_post && !reachable_by_email(dunning))
            co_return std::unexpected(http::validation_error("error.delivery.no_email"));
        QV_CO_TRY(const auto claim,
                  co_await claim_letter(state, company_id, dunning, channel, !requested_level.has_value()));
        if (!claim) continue;
        if (!by_post) {
            if (auto sent = co_await send_dunning_email(state, company_id, dunning); !sent) {
                co_await release_letter(state, company_id, *claim);
                co_return std::unexpected(std::move(sent.error()));
            }
        }
        co_return SendReply{.channel = channel, .level = dunning.level.ordinal, .printable = by_post};
    }
    co_return std::unexpected(http::validation_error(std::string(nothing_due)));
}

}  // namespace quorvane::dunning
