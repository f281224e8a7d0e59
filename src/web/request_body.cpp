#include "web/request_body.hpp"

#include <chrono>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>

namespace quorvane::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;

namespace {

constexpr auto body_timeout = std::chrono::seconds(60);

bool expects_continue(const RequestParser& parser) {
    const auto& request = parser.get();
    return request.version() >= 11 && beast::iequals(request[beast_http::field::expect], "100-continue");
}

// A body that drops its bytes as they arrive (a string body would reserve the
// whole declared length first).
struct DroppedBody {
    struct value_type {};
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(beast_http::header<isRequest, Fields>&, value_type&) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
        template <class Buffers>
        std::size_t put(const Buffers& buffers, beast::error_code& ec) {
            ec = {};
            return beast::buffer_bytes(buffers);
        }
        void finish(beast::error_code& ec) { ec = {}; }
    };
};

}  // namespace

RequestBody::RequestBody(beast::tcp_stream& stream, beast::flat_buffer& buffer, RequestParser& parser)
    : stream_(stream),
      buffer_(buffer),
      parser_(parser),
      state_(parser.is_done() ? State::complete : State::unread),
      continue_pending_(!parser.is_done() && expects_continue(parser)) {}

asio::awaitable<bool> RequestBody::send_continue() {
    continue_pending_ = false;
    static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(body_timeout);
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(interim), asio::as_tuple(asio::use_awaitable));
    co_return !ec;
}

asio::awaitable<http::BodyReader::Read> RequestBody::read_all(std::size_t limit) {
    if (state_ == State::complete) co_return Read{};
    if (state_ == State::refused) co_return Read{Outcome::unreadable, "the body was refused before"};
    // A declared length is judged before anything is read or invited.
    if (auto length = parser_.content_length(); length && *length > limit) {
        state_ = State::refused;
        co_return Read{Outcome::too_large, {}};
    }
    if (continue_pending_ && !co_await send_continue()) {
        state_ = State::refused;
        co_return Read{Outcome::unreadable, "the connection closed"};
    }
    parser_.body_limit(limit);  // counts chunked bodies as they arrive
    stream_.expires_after(body_timeout);
    auto [ec, n] = co_await beast_http::async_read(stream_, buffer_, parser_, asio::as_tuple(asio::use_awaitable));
    if (ec == beast_http::error::body_limit) {
        state_ = State::refused;
        co_return Read{Outcome::too_large, {}};
    }
    if (ec) {
        state_ = State::refused;
        co_return Read{Outcome::unreadable, ec.message()};
    }
    state_ = State::complete;
    co_return Read{};
}

bool RequestBody::allows_next_request() const {
    return state_ == State::complete || (state_ == State::unread && !continue_pending_);
}

asio::awaitable<bool> RequestBody::discard_unread() {
    if (state_ == State::complete) co_return true;
    if (!allows_next_request()) co_return false;
    // The request is answered: its parser goes on with a body that keeps nothing.
    beast_http::request_parser<DroppedBody> sink{std::move(parser_)};
    sink.body_limit(boost::none);
    while (!sink.is_done()) {
        stream_.expires_after(body_timeout);
        auto [ec, n] = co_await beast_http::async_read_some(stream_, buffer_, sink, asio::as_tuple(asio::use_awaitable));
        if (ec) co_return false;
    }
    state_ = State::complete;
    co_return true;
}

}  // namespace quorvane::web
