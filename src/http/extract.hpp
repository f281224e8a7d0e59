#pragma once
// Handlers that take their query record and JSON body already read: a request
// whose query or body does not fit is refused here, before the handler runs.
//
//   router.post("/api/v1/auth/login", with_body<records::LoginBody>(login));
//   router.get("/api/v1/relations", with_query<records::ListQuery>(list_relations));
#include <functional>

#include "http/message.hpp"
#include "records/json_reader.hpp"
#include "records/query_reader.hpp"
#include "records/request_refusal.hpp"

namespace quorvane::http {

Reply refusal_reply(const records::RequestRefusal& refusal);

template <typename Body>
using BodyHandler = std::function<boost::asio::awaitable<Reply>(const AppState&, Request&, Body)>;

template <typename Query>
using QueryHandler = std::function<boost::asio::awaitable<Reply>(const AppState&, Request&, Query)>;

template <typename Query, typename Body>
using QueryBodyHandler = std::function<boost::asio::awaitable<Reply>(const AppState&, Request&, Query, Body)>;

template <typename Body>
Handler with_body(BodyHandler<Body> handler) {
    return [handler = std::move(handler)](const AppState& state, Request& req) -> boost::asio::awaitable<Reply> {
        auto body = records::read_json_body<Body>(req.header("content-type"), req.http.body());
        if (!body) co_return refusal_reply(body.error());
        co_return co_await handler(state, req, std::move(*body));
    };
}

template <typename Query>
Handler with_query(QueryHandler<Query> handler) {
    return [handler = std::move(handler)](const AppState& state, Request& req) -> boost::asio::awaitable<Reply> {
        auto query = records::read_query<Query>(req.query);
        if (!query) co_return refusal_reply(query.error());
        co_return co_await handler(state, req, std::move(*query));
    };
}

// The query is read first, then the body.
template <typename Query, typename Body>
Handler with_query_body(QueryBodyHandler<Query, Body> handler) {
    return [handler = std::move(handler)](const AppState& state, Request& req) -> boost::asio::awaitable<Reply> {
        auto query = records::read_query<Query>(req.query);
        if (!query) co_return refusal_reply(query.error());
        auto body = records::read_json_body<Body>(req.header("content-type"), req.http.body());
        if (!body) co_return refusal_reply(body.error());
        co_return co_await handler(state, req, std::move(*query), std::move(*body));
    };
}

}  // namespace quorvane::http
