#pragma once
// The sales routes' operations: a pushed sale becomes one document of the key's
// company, once per sale reference; an order pushed so becomes one invoice.
// Each answers the sale status view (sale_view.hpp).
//
//   QV_CO_TRY(auto view, co_await push_sale(state, company, std::move(body)));
#include <boost/asio/awaitable.hpp>
#include <string>

#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "integration/integration_records.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::integration {

// Creates, maps, finalizes and pays the sale's document (with its customer, when
// new) in one transaction, then announces and e-mails it. A known sale
// reference answers its document and writes nothing.
boost::asio::awaitable<http::ApiResult<records::ObjectText>> push_sale(const http::AppState& state,
                                                                       std::string company_id, records::SaleBody body);

// The view of the sale's document; NotFound ("Sale") for an unknown reference.
boost::asio::awaitable<http::ApiResult<records::ObjectText>> sale_status(const http::AppState& state,
                                                                         std::string company_id, std::string given_ref);

// Turns the order of the sale into a finalized invoice (paid when asked) once,
// under the reference sale reference + "#invoice"; a sale pushed as an invoice
// answers that invoice and writes nothing.
boost::asio::awaitable<http::ApiResult<records::ObjectText>> invoice_sale_order(const http::AppState& state,
                                                                                std::string company_id,
                                                                                std::string given_ref,
                                                                                records::InvoiceOrderBody body);

}  // namespace quorvane::integration
