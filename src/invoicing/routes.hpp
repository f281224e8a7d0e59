#pragma once
// Documents through the API: the routes of /api/v1/invoices and /api/v1/doc-kinds,
// and the document operations that other areas call directly (creating,
// finalizing, converting, payments and the paid status).
//
//   auto id = co_await invoices::create_invoice(*state.pool, std::move(draft));
//   auto number = co_await invoices::finalize_invoice(state, company, *id);
//
// Every write that touches several rows is one transaction: a refused or failed
// request leaves no half-written document, number or payment behind. Numbers are
// gap-free: the counter is drawn in the transaction that writes the number.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "http/app_state.hpp"
#include "http/api_error.hpp"
#include "http/router.hpp"
#include "invoicing/error_rules.hpp"
#include "invoicing/payment_rules.hpp"
#include "records/document_records.hpp"
#include "records/enumerations.hpp"

namespace quorvane::invoicing {

template <typename T>
using Checked = std::expected<T, http::ApiError>;

// The document routes, without the output, e-mail and bookkeeping ones.
http::Router routes();

// A failed amounts computation or document check as the API answers it:
// Validation with its key, or Internal when an amount left the decimal range.
http::ApiError invoice_error(invoicing::InvoiceError error);

// `invoice` (the record) and `totals` (null when a line cannot be computed).
nlohmann::json invoice_view(const records::Invoice& invoice);

// Whether documents of `kind` may be made for the company: quotes and orders are
// off only when `enable_quotes` / `enable_orders` is exactly "false" (own row,
// else company "default"); a failed read counts as on.
boost::asio::awaitable<bool> doc_kind_enabled(storage::Pool& pool, std::string company_id, records::DocKind kind);

// Stores `record` as a new draft of its company: a fresh id, no number, status
// draft, then checked (validate_invoice, the relation must exist: else
// "error.invoice.unknown_relation"). The new id.
boost::asio::awaitable<Checked<std::string>> create_invoice(storage::Pool& pool, records::Invoice record);

boost::asio::awaitable<Checked<std::optional<records::Invoice>>> get_invoice(storage::Pool& pool,
                                                                             std::string company_id, std::string id);

boost::asio::awaitable<Checked<std::vector<records::Invoice>>> list_invoices(
    storage::Pool& pool, std::string company_id, std::optional<records::DocKind> kind,
    std::optional<records::InvoiceStatus> status);

// Gives a document its number and status sent and announces `invoice.finalized`;
// a document that has a number keeps it, and the call only answers it (no event).
boost::asio::awaitable<Checked<std::string>> finalize_invoice(const http::AppState& state, std::string company_id,
                                                              std::string id);

// A new draft of kind `target` copied from the document `id`; the new id.
boost::asio::awaitable<Checked<std::string>> convert_invoice(storage::Pool& pool, std::string company_id,
                                                             std::string id, records::DocKind target);

// The document, which must carry a number: else "error.payment.not_finalized".
boost::asio::awaitable<Checked<records::Invoice>> load_finalized_invoice(const http::AppState& state, std::string company_id,
                                                                         std::string id);

// Writes the paid status that the document's payments give it and announces
// `invoice.paid` when it has just become paid.
boost::asio::awaitable<Checked<invoicing::PaymentSummary>> refresh_payment_status(const http::AppState& state,
                                                                                  std::string company_id,
                                                                                  records::Invoice invoice);

// Records what is still open on the document (method "external") and refreshes
// its paid status; nothing is recorded when nothing is open or the total is 0
// or below.
boost::asio::awaitable<Checked<void>> register_payment(const http::AppState& state, std::string company_id, std::string id,
                                                       std::optional<std::string> reference);

}  // namespace quorvane::invoicing
