#pragma once
// Handlers that take their query record and JSON body already read: a request
// whose query or body does not fit is refused here, before the handler runs.
//
//   router.post("/api/v1/auth/login", Caller::none, with_body<records::LoginBody>(login));
//   router.get("/api/v1/relations", Caller::session, with_query<records::SearchQuery>(list));
//   router.get("/api/v1/auth/me", Caller::session, answer(current_user));
//
// Once the input is read, the route's caller is admitted (admit_caller): on an
// administrator route a user who is no administrator gets 403 here, after the
// refusals of the query and body and before the handler runs. So every handler
// of a route goes through one of these adapters; a bare Handler would skip it.
//
// A handler returns its Reply, or ApiResult<Reply>: an error value is answered
// with error_response, so a handler passes failures on with QV_CO_TRY.
#include <algorithm>
#include <concepts>
#include <functional>
#include <type_traits>

#include "http/admin_check.hpp"
#include "http/api_error.hpp"
#include "http/error_reply.hpp"
#include "http/company.hpp"
#include "http/made_room.hpp"
#include "http/message.hpp"
#include "records/json_reader.hpp"
#include "records/record_bytes.hpp"
#include "records/query_reader.hpp"
#include "records/request_refusal.hpp"

namespace quorvane::http {

Reply refusal_reply(const records::RequestRefusal& refusal);

// The request body, read on first use; a body above records::max_body_bytes, or
// one the connection could not deliver, is refused. Check the content type first:
// a refused type never waits for its body.
boost::asio::awaitable<std::expected<std::string_view, records::RequestRefusal>> read_body(Request& req);

// The JSON body record: the content type, then the body, then its members. The
// record takes the place of the body's text in the request's room (made_room.hpp):
// held as the larger of the two while both are there, then alone, the text freed.
// It is read within the text's room: most records take no more than their text,
// and a record that does (a draft of many lines) is read again once room for it came.
template <typename Body>
boost::asio::awaitable<std::expected<Body, records::RequestRefusal>> read_json_request(Request& req) {
    if (!records::is_json_content_type(req.header("content-type")))
        co_return std::unexpected(records::RequestRefusal::unsupported_content_type());
    auto bytes = co_await read_body(req);
    if (!bytes) co_return std::unexpected(std::move(bytes.error()));
    using Read = std::expected<Body, records::RequestRefusal>;
    const auto read = [&]() -> boost::asio::awaitable<Read> {
        co_return records::read_json_body<Body>(req.header("content-type"), *bytes);
    };
    const auto record_bytes = [](const Read& body) { return body ? records::heap_bytes(*body) : 0; };
    BodyReader* room = req.body_reader;
    const std::size_t text = room ? room->held() : 0;
    auto body =
        co_await made_in_room(room, text, read, [&](const Read& body) { return std::max(text, record_bytes(body)); });
    if (!body) co_return std::unexpected(records::RequestRefusal::server_busy());
    if (room && *body) {
        room->free_text();
        room->hold(record_bytes(*body));  // no more than it holds: at once
    }
    co_return std::move(*body);
}

inline Reply to_reply(Request&, Reply reply) { return reply; }
inline Reply to_reply(Request& req, ApiResult<Reply> result) {
    if (!result) return error_response(req, result.error());
    return std::move(*result);
}

// A handler of either reply form, taking the request and then `Extra...`.
template <typename F, typename... Extra>
concept HandlerOf = std::invocable<const F&, const AppState&, Request&, Extra...>;

// The handler's reply to what was read, once the route's caller is admitted.
template <typename F, typename... Read>
boost::asio::awaitable<Reply> admitted_call(const F& handler, const AppState& state, Request& req, Read... read) {
    if (auto admitted = admit_caller(state, req); !admitted) co_return error_response(req, admitted.error());
    co_return to_reply(req, co_await handler(state, req, std::move(read)...));
}

// A handler without query or body record.
template <HandlerOf F>
Handler answer(F handler) {
    return [handler = std::move(handler)](const AppState& state, Request& req) -> boost::asio::awaitable<Reply> {
        co_return co_await admitted_call(handler, state, req);
    };
}

template <typename Body, HandlerOf<Body> F>
Handler with_body(F handler) {
    return [handler = std::move(handler)](const AppState& state, Request& req) -> boost::asio::awaitable<Reply> {
        auto body = co_await read_json_request<Body>(req);
        if (!body) co_return refusal_reply(body.error());
        co_return co_await admitted_call(handler, state, req, std::move(*body));
    };
}

template <typename Query, HandlerOf<Query> F>
Handler with_query(F handler) {
    return [handler = std::move(handler)](const AppState& state, Request& req) -> boost::asio::awaitable<Reply> {
        auto query = records::read_query<Query>(req.query);
        if (!query) co_return refusal_reply(query.error());
        co_return co_await admitted_call(handler, state, req, std::move(*query));
    };
}

// The query is read first, then the body.
template <typename Query, typename Body, HandlerOf<Query, Body> F>
Handler with_query_body(F handler) {
    return [handler = std::move(handler)](const AppState& state, Request& req) -> boost::asio::awaitable<Reply> {
        auto query = records::read_query<Query>(req.query);
        if (!query) co_return refusal_reply(query.error());
        auto body = co_await read_json_request<Body>(req);
        if (!body) co_return refusal_reply(body.error());
        co_return co_await admitted_call(handler, state, req, std::move(*query), std::move(*body));
    };
}

}  // namespace quorvane::http
