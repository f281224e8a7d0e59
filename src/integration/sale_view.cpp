/*
 * Reads a document together with its paid amount and turns them into the status text that is
 * answered for a pushed sale, and sends the document's e-mail on request. Both functions work on
 * what is stored, so they belong after the booking's commit.
 */
#include "integration/sale_view.hpp"

#include "common/log.hpp"
#include "common/try.hpp"
#include "documents/service.hpp"
#include "integration/view_rules.hpp"
#include "invoicing/document_reads.hpp"
#include "records/record_text_writer.hpp"
#include "storage/operations.hpp"

namespace quorvane::integration {
namespace {

constexpr std::string_view log_target = "quorvane_api::integration";

}  // namespace

boost::asio::awaitable<http::ApiResult<records::ObjectText>> sale_status_view(const http::AppState& state,
                                                                              std::string company_id, std::string id,
                                                                              std::string external_ref) {
    QV_CO_TRY(const auto document, co_await storage::read(*state.pool, invoicing::get_invoice, company_id, id));
    // The document is tested before the paid amount is read, since the text below dereferences it.
    if (!document) co_return std::unexpected(http::not_found("Invoice", id));
    QV_CO_TRY(const Decimal paid, co_await storage::read(*state.pool, invoicing::paid_amount, company_id, id));
    co_return sale_status_text(*document, paid, external_ref);
}

boost::asio::awaitable<void> email_pushed_document(const http::AppState& state, std::string company_id,
                                                   std::string id) {
    // The sending is awaited, so a push that asks for an e-mail answers only after the attempt has
    // ended, whether it succeeded or not.
    auto sent = co_await documents::send_document_email(state, company_id, id);
    if (!sent)
        log::warn(log_target, "e-mail of pushed document {} of company {} not sent: {}", id, company_id,
                  http::error_key(sent.error()));
}

}  // namespace quorvane::integration
