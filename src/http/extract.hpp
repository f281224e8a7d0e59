#pragma once
// Handlers that take their query record and JSON body already read: a request
// whose query or body does not fit is refused here, before the handler runs.
//
//   router.post("/api/v1/auth/login", with_body<records::LoginBody>(login));
//   router.get("/api/v1/relations", with_query<records::ListQuery>(list_relations));
//   router.get("/api/v1/auth/me", answer(current_user));
//
// A handler returns its Reply, or ApiResult<Reply>: an error value is answered
// with error_response, so a handler passes failures on with QV_CO_TRY.
#include <concepts>
#include <functional>
#include <type_traits>

#include "http/api_error.hpp"
#include "http/error_reply.hpp"
#include "http/company.hpp"
#include "http/message.hpp"
#include "records/json_reader.hpp"
#include "records/query_reader.hpp"
#include "records/request_refusal.hpp"

namespace quorvane::http {

Reply refusal_reply(const records::RequestRefusal& refusal);

// The request body, read on first use; a body above records::max_body_bytes, or
// one the connection could not deliver, is refused. Check the content type first:
// a refused type never waits for its body.
boost::asio::awaitable<std::expected<std::string_view, records::RequestRefusal>> read_body(Request& req);

// The JSON body record: the content type, then the body, then its members.
template <typename Body>
boost::asio::awaitable<std::expected<Body, records::RequestRefusal>> read_json_request(Request& req) {
    if (!records::is_json_content_type(req.header("content-type")))
        co_return std::unexpected(records::RequestRefusal::unsupported_content_type());
    auto bytes = co_await read_body(req);
    if (!bytes) co_return std::unexpected(std::move(bytes.error()));
    co_return records::read_json_body<Body>(req.header("content-type"), *bytes);
}

inline Reply to_reply(Request&, Reply reply) { return reply; }
inline Reply to_reply(Request& req, ApiResult<Reply> result) {
    if (!result) return error_response(req, result.error());
    return std::move(*result);
}

// A handler of either reply form, taking the request and then `Extra...`.
template <typename F, typename... Extra>
concept HandlerOf = std::invocable<const F&, const AppState&, Request&, Extra...>;

// A handler without query or body record.
template <HandlerOf F>
Handler answer(F handler) {
    return [handler = std::move(handler)](const AppState& state, Request& req) -> boost::asio::awaitable<Reply> {
        co_return to_reply(req, co_await handler(state, req));
    };
}

template <typename Body, HandlerOf<Body> F>
Handler with_body(F handler) {
    return [handler = std::move(handler)](const AppState& state, Request& req) -> boost::asio::awaitable<Reply> {
        auto body = co_await read_json_request<Body>(req);
        if (!body) co_return refusal_reply(body.error());
        co_return to_reply(req, co_await handler(state, req, std::move(*body)));
    };
}

template <typename Query, HandlerOf<Query> F>
Handler with_query(F handler) {
    return [handler = std::move(handler)](const AppState& state, Request& req) -> boost::asio::awaitable<Reply> {
        auto query = records::read_query<Query>(req.query);
        if (!query) co_return refusal_reply(query.error());
        co_return to_reply(req, co_await handler(state, req, std::move(*query)));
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
        co_return to_reply(req, co_await handler(state, req, std::move(*query), std::move(*body)));
    };
}

}  // namespace quorvane::http
