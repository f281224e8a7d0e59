#include "web/request_body.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>

#include "common/log.hpp"
#include "records/request_refusal.hpp"
#include "web/counted_read.hpp"
#include "web/http_server.hpp"

namespace quorvane::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;

namespace {

bool expects_continue(const RequestParser& parser) {
    const auto& request = parser.get();
    return request.version() >= 11 && beast::iequals(request[beast_http::field::expect], "100-continue");
}

// Why a body whose time ran out could not be read.
constexpr std::string_view not_in_time = "the body did not arrive in time";

std::size_t beyond_unreserved(std::size_t bytes) { return bytes > unreserved_body ? bytes - unreserved_body : 0; }

}  // namespace

RequestBody::RequestBody(beast::tcp_stream& stream, beast::flat_buffer& buffer, RequestParser& parser,
                         MemoryBudget& bodies, Clock::duration timeout, ConnectionTable::Slot& slot,
                         ConnectionClock& clock)
    : stream_(stream),
      buffer_(buffer),
      parser_(parser),
      bodies_(bodies),
      timeout_(timeout),
      slot_(slot),
      clock_(clock),
      state_(parser.is_done() ? State::complete : State::unread),
      continue_pending_(!parser.is_done() && expects_continue(parser)),
      room_time_left_(timeout),
      held_(parser.get().body().capacity()) {}

RequestBody::~RequestBody() { release(); }

void RequestBody::release() {
    auto& text = parser_.get().body();
    if (!reservation_.holds() && text.capacity() < MemoryBudget::smallest_spare) return;
    bodies_.keep(std::exchange(text, std::string()), std::move(reservation_));
}

asio::awaitable<bool> RequestBody::send_continue() {
    continue_pending_ = false;
    static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(interim), asio::as_tuple(asio::use_awaitable));
    co_return !ec;
}

asio::awaitable<bool> RequestBody::make_room(std::size_t limit) {
    // The next read adds what is buffered and what one read of the buffer takes,
    // never more than the declared length.
    auto& text = parser_.get().body();
    const auto declared = parser_.content_length();
    const std::size_t most = declared ? std::min(limit, static_cast<std::size_t>(*declared)) : limit;
    const std::size_t next_read = body_read_size(buffer_);
    const std::size_t need = std::min(most, text.size() + buffer_.size() + next_read);
    if (need <= text.capacity()) co_return true;
    // A text an earlier body gave back serves when it holds no more than twice
    // what is needed; it is taken only when its room can be reserved at once (none
    // is kept while bodies wait for room).
    auto bigger = bodies_.spare_text(need, std::min(most, 2 * need));
    if (bigger && !reserve_at_once(bigger->capacity())) {
        bodies_.keep(std::move(*bigger));
        bigger.reset();
    }
    if (!bigger) {
        // New memory: the text doubles its room at least, so that what came is
        // copied about once in all, while its reservation stays within twice what came
        // and never passes the declared length.
        const std::size_t room = std::min(most, std::max(need, 2 * text.capacity()));
        if (!co_await reserve_room(room)) co_return false;
        bigger.emplace().reserve(room);
    }
    bigger->append(text);
    text.swap(*bigger);
    bodies_.keep(std::move(*bigger));
    co_return true;
}

bool RequestBody::reserve_at_once(std::size_t room) {
    const std::size_t reserved = reservation_.bytes();
    if (beyond_unreserved(room) <= reserved) return true;
    const std::size_t step = beyond_unreserved(room) - reserved;
    if (parser_.get().body().size() + buffer_.size() <= unreserved_body) {
        reservation_.absorb(bodies_.take(step));  // the first 64 KiB never wait
        return true;
    }
    auto now = bodies_.admit(step, reservation_);
    if (!now) return false;
    reservation_.absorb(std::move(*now));
    return true;
}

asio::awaitable<bool> RequestBody::reserve_room(std::size_t room) {
    if (reserve_at_once(room)) co_return true;
    const std::size_t step = beyond_unreserved(room) - reservation_.bytes();
    // The server keeps the client waiting now, not the other way round: its
    // connection is not evicted, and its clock does not run.
    waited_ = true;
    slot_.serving();
    clock_.unlimited();
    // Nothing is read meanwhile: the read buffer's room goes too (64 KiB a body).
    keep_small(buffer_);
    const bool admitted = co_await wait_for_room(step);
    clock_.cancel_at(client_deadline_);
    slot_.reading();
    if (!admitted)
        log::warn(log_target,
                  "request body refused for lack of room: {} more bytes asked for, {} bytes of bodies are being "
                  "read",
                  step, bodies_.in_flight());
    co_return admitted;
}

asio::awaitable<bool> RequestBody::wait_for_room(std::size_t step) {
    const auto from = Clock::now();
    auto more = co_await bodies_.wait(step, from + room_time_left_, reservation_);
    const auto waited = Clock::now() - from;
    room_time_left_ -= std::min(room_time_left_, waited);
    client_deadline_ += waited;
    if (!more) co_return false;
    reservation_.absorb(std::move(*more));
    co_return true;
}

bool RequestBody::hold(std::size_t bytes) {
    const std::size_t room = beyond_unreserved(bytes);
    if (room <= reservation_.bytes()) {
        reservation_.settle(room);
    } else {
        auto more = bodies_.admit(room - reservation_.bytes(), reservation_);
        if (!more) return false;
        reservation_.absorb(std::move(*more));
    }
    held_ = bytes;
    return true;
}

asio::awaitable<bool> RequestBody::wait_to_hold(std::size_t bytes) {
    if (hold(bytes)) co_return true;
    const std::size_t step = beyond_unreserved(bytes) - reservation_.bytes();
    if (!co_await wait_for_room(step)) {
        log::warn(log_target,
                  "request refused for lack of room for what it made of its body: {} more bytes asked for, {} bytes "
                  "held for bodies",
                  step, bodies_.in_flight());
        co_return false;
    }
    held_ = bytes;
    co_return true;
}

void RequestBody::free_text() { bodies_.keep(std::exchange(parser_.get().body(), std::string())); }

http::BodyReader::Read RequestBody::refuse(Outcome outcome, std::string text) {
    state_ = State::refused;
    return Read{outcome, std::move(text)};
}

bool RequestBody::client_gone() {
    if (buffer_.size() > 0) return false;  // it sent more: the next request
    char byte = 0;
    const auto n = ::recv(stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

asio::awaitable<http::BodyReader::Read> RequestBody::read_all(std::size_t limit) {
    if (state_ == State::complete) co_return Read{};
    if (state_ == State::refused) co_return Read{Outcome::unreadable, "the body was refused before"};
    // A declared length is judged before anything is read or invited.
    if (auto length = parser_.content_length(); length && *length > limit) co_return refuse(Outcome::too_large);
    client_deadline_ = Clock::now() + timeout_;
    clock_.cancel_at(client_deadline_);
    Read read;
    if (continue_pending_ && !co_await send_continue())
        read = refuse(Outcome::unreadable, "the connection closed");
    else
        read = co_await read_body(limit);
    // What follows (the reply, a refusal above all) is written under the
    // connection's own write limit.
    clock_.unlimited();
    co_return read;
}

asio::awaitable<http::BodyReader::Read> RequestBody::read_body(std::size_t limit) {
    parser_.body_limit(limit);  // counts chunked bodies as they arrive
    slot_.reading();
    while (!parser_.is_done()) {
        if (!co_await make_room(limit)) co_return refuse(Outcome::busy);
        if (clock_.timed_out()) co_return refuse(Outcome::unreadable, std::string(not_in_time));
        const auto ec = co_await read_counted(stream_, buffer_, parser_, slot_);
        if (ec == beast_http::error::body_limit) co_return refuse(Outcome::too_large);
        if (ec == beast_http::error::header_limit) co_return refuse(Outcome::fields_too_large);
        if (ec && clock_.timed_out()) co_return refuse(Outcome::unreadable, std::string(not_in_time));
        if (ec) co_return refuse(Outcome::unreadable, ec.message());
        // Should the text have outgrown its room after all, what it took is counted.
        if (const auto took = beyond_unreserved(parser_.get().body().capacity()); took > reservation_.bytes()) {
            if (reservation_.holds())
                reservation_.settle(took);
            else
                reservation_ = bodies_.take(took);
        }
    }
    // Nobody waits for the answer of a body whose client left while it waited.
    if (waited_ && client_gone())
        co_return refuse(Outcome::unreadable, "the client closed the connection while its body waited");
    if (!slot_.serving()) co_return refuse(Outcome::unreadable, "the connection was closed");
    state_ = State::complete;
    held_ = parser_.get().body().capacity();
    co_return Read{};
}

bool RequestBody::allows_next_request() const {
    if (state_ != State::unread || continue_pending_) return state_ == State::complete;
    // A body is dropped unread only as far as a handler would have read it.
    const auto declared = parser_.content_length();
    return !declared || *declared <= records::max_body_bytes;
}

asio::awaitable<RequestBody::Unread> RequestBody::discard_unread() {
    if (state_ == State::complete) co_return Unread::dropped;
    if (!allows_next_request()) co_return Unread::broken;
    // The request is answered: its parser goes on with a body that keeps nothing,
    // under the bounds of a body that is read.
    auto& sink = sink_.emplace(std::move(parser_));
    state_ = State::refused;                   // until the body is dropped whole
    sink.body_limit(records::max_body_bytes);  // counts chunked bodies as they arrive
    bound_chunk_lines(sink);
    clock_.cancel_at(Clock::now() + timeout_);
    slot_.reading();
    boost::system::error_code ec;
    while (!ec && !sink.is_done()) ec = co_await read_counted(stream_, buffer_, sink, slot_);
    const bool in_time = !clock_.timed_out();
    clock_.unlimited();
    if (!ec) {
        if (!slot_.serving()) co_return Unread::broken;
        state_ = State::complete;
        co_return Unread::dropped;
    }
    // Beyond its bounds, or framed wrongly: the client may still be sending.
    const bool framing = ec.category() == beast_http::make_error_code(beast_http::error::bad_chunk).category();
    co_return !in_time || framing ? Unread::refused : Unread::broken;
}

std::optional<std::uint64_t> RequestBody::still_to_come() const {
    if (state_ == State::complete) return 0;
    return beyond_buffered(sink_ ? sink_->content_length_remaining() : parser_.content_length_remaining(),
                           buffer_.size());
}

}  // namespace quorvane::web
