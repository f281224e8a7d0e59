// run_dunning_for_company: every invoice of the company in turn, one letter
// each at most, claimed before it is mailed.
#include "common/log.hpp"
#include "common/try.hpp"
#include "dunning/letter_sending.hpp"
#include "dunning/letter_sending_rules.hpp"
#include "dunning/service.hpp"
#include "invoicing/document_reads.hpp"
#include "storage/operations.hpp"

namespace quorvane::dunning {

namespace asio = boost::asio;

namespace {

enum class Letter { passed_over, sent, failed };

// The invoice's due letter by e-mail. Only a claim that cannot be written is an
// error; everything before it passes the invoice over, and a failed delivery
// is logged and released.
asio::awaitable<http::ApiResult<Letter>> dun_invoice(const http::AppState& state, const std::string& company_id,
                                                     const std::string& invoice_id) {
    auto dunning = co_await compute_invoice_dunning(*state.pool, company_id, invoice_id, std::nullopt);
    if (!dunning || !reachable_by_email(*dunning)) co_return Letter::passed_over;
    QV_CO_TRY(const auto claim, co_await claim_letter(state, company_id, *dunning, channel_email, true));
    if (!claim) co_return Letter::passed_over;

    const auto outcome = co_await email_letter(state, company_id, *dunning);
    if (outcome && !outcome->failed()) co_return Letter::sent;
    const std::string reason = outcome ? outcome->message.value_or("") : http::debug_text(outcome.error());
    log::warn(log_target, "aanmaning niveau {} van factuur {} ({}) niet verstuurd: {}", dunning->level.ordinal,
              dunning->invoice.number.value_or(""), company_id, reason);
    co_await release_letter(state, company_id, *claim);
    co_return Letter::failed;
}

// The ids of the company's invoices that may have a letter due, newest created
// first: those that can still be open. Every other invoice would be passed over
// (a draft, or one known to be paid in full). Counted first, so that a company
// of few open invoices never waits behind another's long reads.
asio::awaitable<http::ApiResult<std::vector<std::string>>> open_invoice_ids(storage::Pool& pool,
                                                                            const std::string& company_id) {
    std::vector<std::string> ids;
    const invoicing::DocumentSink each{.take = [&](records::Invoice&& invoice) { ids.push_back(invoice.id); }};
    QV_CO_TRY(const auto open,
              co_await storage::read(pool, invoicing::count_picked_documents, company_id, invoicing::open_invoices()));
    QV_CO_CHECK(co_await pool.list_read(company_id, open, [&](storage::Connection& conn) {
        return invoicing::for_each_document(conn, company_id, invoicing::open_invoices(), each);
    }));
    co_return ids;
}

}  // namespace

asio::awaitable<http::ApiResult<DunningRun>> run_dunning_for_company(const http::AppState& state,
                                                                     std::string company_id) {
    QV_CO_TRY(const auto invoice_ids, co_await open_invoice_ids(*state.pool, company_id));
    DunningRun run;
    for (const auto& invoice_id : invoice_ids) {
        QV_CO_TRY(const Letter letter, co_await dun_invoice(state, company_id, invoice_id));
        if (letter == Letter::sent) ++run.sent;
        if (letter == Letter::failed) ++run.failed;
    }
    co_return run;
}

}  // namespace quorvane::dunning
