#pragma once
// Replies whose size grows with the company's data (lists, exports) claim their
// room in the listener's reply budget before they are built, from an estimate
// that is cheap to get (a row count); a request that finds no room is answered
// 503 at once, before any row is read. The handler hands the request's
// `reply_room` to the text it writes (common/text_room.hpp), which holds more
// as it grows past the estimate; a text the budget has no room for is dropped
// while it is built, and the request answered 503 as well.
//
//   router.get("/api/v1/relations", session, admitted(by_company(estimate_list), with_query<SearchQuery>(list)));
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "http/api_error.hpp"
#include "http/message.hpp"

namespace quorvane::http {

// About how many bytes the reply to the request will have.
using ReplyEstimate = std::function<boost::asio::awaitable<ApiResult<std::size_t>>(const AppState&, Request&)>;

// 503 {"error_key":"error.server_busy"} with Retry-After: the answer of a server
// that has no room for the reply now.
Reply busy_reply();

// `handler`, called only once the estimate's room is claimed from the request's
// reply room; without room the answer is busy_reply(). A failed estimate is
// answered as its error. Without a reply room (no listener) the handler runs.
Handler admitted(ReplyEstimate estimate, Handler handler);

// The estimate of a route whose reply grows with one company's data.
using CompanyEstimate =
    std::function<boost::asio::awaitable<ApiResult<std::size_t>>(const AppState&, std::string company_id)>;

// A ReplyEstimate for the company of the request's `company_id` query key
// (company_or_default). A query that cannot be read estimates nothing: the
// handler refuses it.
ReplyEstimate by_company(CompanyEstimate estimate);

// An estimate of `rows` rows of about `bytes_per_row` bytes each.
constexpr std::size_t rows_of(std::int64_t rows, std::size_t bytes_per_row) {
    return rows > 0 ? static_cast<std::size_t>(rows) * bytes_per_row : 0;
}

}  // namespace quorvane::http
