#pragma once
// The document file routes: GET /api/v1/invoices/:id/pdf (inline PDF) and
// GET /api/v1/invoices/:id/nodl (the engine's filled document, a download).
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "http/router.hpp"
#include "records/document_records.hpp"

namespace quorvane::documents {

// Loads the PDF fonts as it builds the routes, so that no request pays for them.
http::Router routes();

// The document of the company with this id; NotFound ("Invoice", id) when there is none.
boost::asio::awaitable<http::ApiResult<records::Invoice>> find_invoice(const http::AppState& state,
                                                                       const std::string& company,
                                                                       const std::string& id);

}  // namespace quorvane::documents
