#pragma once
// The till routes' operations: a transaction line stored once per register and
// receipt line, the view of a register's business day, and the day close into
// one finalized, fully paid invoice of the register's relation.
//
//   QV_CO_TRY(auto outcome, co_await push_pos_transaction(state, company, std::move(body), bounds));
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "http/api_error.hpp"
#include "http/app_state.hpp"
#include "integration/day_bounds.hpp"
#include "integration/integration_records.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::integration {

// What a push did: the reply {accepted, business_day, register}, or none when
// the day is closed already (and the line was not stored before).
struct PosPushed {
    std::optional<records::ObjectText> reply;
};

// Checks the line (quantity, unit price, VAT text) and the day it joins (its
// invoice's totals, either way the day may be closed, stay below the amount
// limit) and stores it unless the register holds its receipt line already.
// `bounds` are the open days' bounds of the server (integration/day_bounds.hpp),
// which spare most pushes the adding up of their day's lines.
boost::asio::awaitable<http::ApiResult<PosPushed>> push_pos_transaction(const http::AppState& state,
                                                                        std::string company_id, records::PosTxBody body,
                                                                        std::shared_ptr<DayBounds> bounds);

// A closed day: the sale status view of its invoice with closed, register and
// business_day; an open one: its open lines' count and total.
boost::asio::awaitable<http::ApiResult<records::ObjectText>> pos_batch(const http::AppState& state,
                                                                       std::string company_id, std::string register_,
                                                                       std::optional<std::string> business_day);

// Turns the day's open lines into one invoice, marks exactly those lines and
// pays the invoice, in one transaction; a closed day answers its invoice.
boost::asio::awaitable<http::ApiResult<records::ObjectText>> close_pos_day(const http::AppState& state,
                                                                           std::string company_id,
                                                                           records::PosCloseBody body);

}  // namespace quorvane::integration
