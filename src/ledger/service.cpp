/*
 * Books invoices in Palomesh and tests or finds its installation, by combining stored settings,
 * invoice data and the HTTP client calls. A booking passes through fixed stages: check the
 * invoice, load the settings, read the relation, build the document, send it, store the answer.
 * Each stage returns its error at once, so nothing is sent until the local checks have passed, and
 * nothing is stored until a booking reply has been read.
 */
#include "ledger/service.hpp"

#include "common/blocking.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "invoicing/document_reads.hpp"
#include "ledger/client.hpp"
#include "ledger/store.hpp"
#include "outgoing/credential.hpp"
#include "records/error_catalogue.hpp"
#include "relations/service.hpp"
#include "storage/operations.hpp"
#include "storage/pool.hpp"
#include "storage/setting_reader.hpp"

namespace quorvane::ledger {

namespace asio = boost::asio;
using http::ApiResult;

namespace {

// Where the company's Palomesh is and its token, revealed. A stored token that
// cannot be opened sends nothing: the coupling is then unreachable.
struct LedgerSettings {
    std::string url;
    std::string token;
};

asio::awaitable<ApiResult<LedgerSettings>> ledger_settings(const http::AppState& state, const std::string& company) {
    QV_CO_TRY(auto url, co_await storage::read_setting(*state.pool, company, records::setting_keys::ledger_url));
    // A blank address ends here, before the token is read or opened.
    if (is_blank(url)) co_return std::unexpected(http::validation_error(records::error_keys::ledger_unreachable));
    QV_CO_TRY(auto stored_token,
              co_await storage::read_setting(*state.pool, company, records::setting_keys::ledger_api_token));
    auto token = outgoing::credential_for_use(state.secret_key, stored_token,
                                              {.log_target = ledger_log_target,
                                               .company_id = company,
                                               .setting = records::setting_keys::ledger_api_token.info.key,
                                               .consequence = "nothing sent to Palomesh"});
    // Tests for a missing credential, not for empty text: an empty stored token passes and the
    // call goes out without one. The warning has already been logged by credential_for_use.
    if (!token) co_return std::unexpected(http::validation_error(records::error_keys::ledger_unreachable));
    co_return LedgerSettings{std::move(url), std::move(*token)};
}

// The invoice that may be booked: numbered, of kind invoice.
asio::awaitable<ApiResult<records::Invoice>> bookable_invoice(const http::AppState& state, const std::string& company,
                                                              const std::string& id) {
    QV_CO_TRY(auto invoice, co_await storage::read(*state.pool, invoicing::get_invoice, company, id));
    if (!invoice) co_return std::unexpected(http::not_found("Invoice", id));
    if (invoice->kind != records::DocKind::invoice)
        co_return std::unexpected(http::validation_error(records::error_keys::invoice_ubl_only_invoice));
    // The kind is tested first, so an unnumbered document of another kind gets the kind error.
    if (!invoice->number) co_return std::unexpected(http::validation_error(records::error_keys::ledger_not_finalized));
    co_return std::move(*invoice);
}

}  // namespace

asio::awaitable<ApiResult<void>> test_ledger_connection(const http::AppState& state, std::string company_id) {
    QV_CO_TRY(auto settings, co_await ledger_settings(state, company_id));
    co_return co_await check_ledger(state, std::move(settings.url), std::move(settings.token));
}

asio::awaitable<std::optional<discovery::AppManifest>> detect_ledger(const http::AppState& state) {
    const auto& dir = state.manifest_dir;
    // The lambda refers to dir, which works because this coroutine stays suspended until the
    // search has finished.
    co_return co_await run_blocking(state.blocking, [&] { return discovery::find_manifest(dir, "palomesh"); });
}

asio::awaitable<ApiResult<BookResult>> book_invoice(const http::AppState& state, std::string company_id,
                                                    std::string invoice_id) {
    // Checked before the settings, so a wrong invoice is reported as such even when no ledger
    // address is set.
    QV_CO_TRY(const auto invoice, co_await bookable_invoice(state, company_id, invoice_id));
    QV_CO_TRY(auto settings, co_await ledger_settings(state, company_id));
    QV_CO_TRY(auto relation,
              co_await storage::read(*state.pool, relations::get_relation, company_id, invoice.relation_id));
    // The document is built before the send, so an error in it leaves Palomesh untouched.
    auto document = booking_document(invoice, relation);
    if (!document) co_return std::unexpected(invoicing::invoice_error(document.error()));

    // The settings strings are moved out here and must not be read afterwards. No transaction of
    // this function is open during the network wait.
    QV_CO_TRY(auto result, co_await send_booking(state, std::move(settings.url), std::move(settings.token), *document));
    // Palomesh holds the booking now; a failed write here is answered 500 and
    // a later booking of the invoice records it.
    QV_CO_CHECK(co_await state.pool->transaction([&](storage::Connection& conn) {
        // An upsert, so booking the same invoice again overwrites its row instead of failing on
        // the key.
        return upsert_ledger_booking(conn, company_id, invoice.id, result.booking_ref, result.document_number);
    }));
    co_return std::move(result);
}

}  // namespace quorvane::ledger
