#pragma once
// The state of a pushed sale's document, as every sales and till route answers
// it (see view_rules.hpp for the members).
//
//   QV_CO_TRY(auto view, co_await sale_status_view(state, company, id, "S-1"));
#include <boost/asio/awaitable.hpp>
#include <string>

#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::integration {

// NotFound ("Invoice") when the company has no document `id` any more.
boost::asio::awaitable<http::ApiResult<records::ObjectText>> sale_status_view(const http::AppState& state,
                                                                              std::string company_id, std::string id,
                                                                              std::string external_ref);

// E-mails the document to its relation; a failure is logged as a warning and
// otherwise dropped: the push that asked for it has succeeded already.
boost::asio::awaitable<void> email_pushed_document(const http::AppState& state, std::string company_id, std::string id);

}  // namespace quorvane::integration
