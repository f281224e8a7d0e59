#pragma once
// What a request makes of its body and keeps while it waits (the record read from
// the body, a statement's lines until the writer's turn) holds room in the
// listener's bodies' budget beside the body (BodyReader::hold), so that however
// many such requests come at once, what they keep stays within the budget.
//
// The value is made with room held for an estimate of what making it takes at
// its peak, and then holds what it really takes. Waiting keeps the request's
// place in line (it holds room already), and when every request that holds room
// waits for more, the first in line goes on, so none waits for ever behind the
// others. A value that takes more than its estimate and finds no room for that at
// once is let go while the request waits in line for it, and made again, so that
// a request never keeps what the budget does not count while it waits.
//
//   auto lines = co_await http::made_in_room(req.body_reader, held + reading_bytes(text), parse,
//                                            [&](const auto& parsed) { return held + heap_bytes(parsed); });
//   if (!lines) co_return std::unexpected(http::server_busy("..."));   // no room came in time
//
// The bytes are the request's in all, what it holds already included. `make`
// returns an awaitable of the value and is called once, or twice; without a body
// reader (a request a test built) the value is made once and held nowhere.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "http/message.hpp"

namespace quorvane::http {

template <typename Make, typename Bytes>
auto made_in_room(BodyReader* room, std::size_t estimate, const Make& make, const Bytes& bytes_of)
    -> boost::asio::awaitable<std::optional<typename decltype(make())::value_type>> {
    using Value = typename decltype(make())::value_type;
    if (!room) co_return co_await make();
    if (!co_await room->wait_to_hold(std::max(estimate, room->held()))) co_return std::nullopt;
    std::optional<Value> made{co_await make()};
    const std::size_t bytes = bytes_of(*made);
    if (room->hold(bytes)) co_return made;
    made.reset();
    const bool admitted = co_await room->wait_to_hold(bytes);
    if (!admitted) co_return std::nullopt;
    made.emplace(co_await make());
    co_return made;
}

}  // namespace quorvane::http
