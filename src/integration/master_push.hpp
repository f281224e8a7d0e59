#pragma once
// The master-data pushes: a shop's customer or product, created with its
// reference mapping the first time (in one transaction) and overwritten in full
// on every later push of the reference. Each answers the upsert reply
// {"created", "external_ref", "id"}.
//
//   QV_CO_TRY(auto reply, co_await push_relation(state, company, std::move(body)));
#include <boost/asio/awaitable.hpp>
#include <string>

#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "integration/integration_records.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::integration {

boost::asio::awaitable<http::ApiResult<records::ObjectText>> push_relation(const http::AppState& state,
                                                                           std::string company_id,
                                                                           records::RelationBody body);

boost::asio::awaitable<http::ApiResult<records::ObjectText>> push_catalog_item(const http::AppState& state,
                                                                               std::string company_id,
                                                                               records::CatalogBody body);

}  // namespace quorvane::integration
