#include "web/request_body.hpp"

#include <algorithm>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>

#include "common/log.hpp"
#include "web/http_server.hpp"

namespace quorvane::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;

namespace {

// The most that one read of the parser takes from the socket.
constexpr std::size_t one_read = 65536;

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

RequestBody::RequestBody(beast::tcp_stream& stream, beast::flat_buffer& buffer, RequestParser& parser,
                         MemoryBudget& bodies, Clock::duration timeout)
    : stream_(stream),
      buffer_(buffer),
      parser_(parser),
      bodies_(bodies),
      timeout_(timeout),
      state_(parser.is_done() ? State::complete : State::unread),
      continue_pending_(!parser.is_done() && expects_continue(parser)) {}

RequestBody::~RequestBody() { release(); }

void RequestBody::release() {
    if (!claim_.holds()) return;
    std::string().swap(parser_.get().body());
    claim_ = {};
}

asio::awaitable<bool> RequestBody::send_continue() {
    continue_pending_ = false;
    static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(interim), asio::as_tuple(asio::use_awaitable));
    co_return !ec;
}

asio::awaitable<bool> RequestBody::claim_room(std::size_t limit, Clock::time_point deadline) {
    // A declared length is claimed whole. A chunked body claims all that the next
    // read can add to it, in steps that at least double its claim, up to the limit;
    // its text is given that room at once, so that it never grows past its claim.
    const auto declared = parser_.content_length();
    const std::size_t held = claim_.bytes();
    std::size_t need = declared ? static_cast<std::size_t>(*declared)
                                : std::min(limit, parser_.get().body().size() + buffer_.size() + one_read);
    if (need <= held) co_return true;
    if (!declared) need = std::min(limit, std::max(need, 2 * held));
    auto more = co_await bodies_.wait(need - held, deadline);
    if (!more) {
        log::warn(log_target,
                  "request body refused for lack of room: {} more bytes asked for, {} bytes of bodies "
                  "are being read",
                  need - held, bodies_.in_flight());
        co_return false;
    }
    claim_.absorb(std::move(*more));
    if (!declared) parser_.get().body().reserve(claim_.bytes());
    co_return true;
}

http::BodyReader::Read RequestBody::refuse(Outcome outcome, std::string text) {
    state_ = State::refused;
    return Read{outcome, std::move(text)};
}

asio::awaitable<http::BodyReader::Read> RequestBody::read_all(std::size_t limit) {
    if (state_ == State::complete) co_return Read{};
    if (state_ == State::refused) co_return Read{Outcome::unreadable, "the body was refused before"};
    // A declared length is judged before anything is read or invited.
    if (auto length = parser_.content_length(); length && *length > limit) co_return refuse(Outcome::too_large);
    const auto deadline = Clock::now() + timeout_;
    // The client is invited to send only once the room is there.
    if (!co_await claim_room(limit, deadline)) co_return refuse(Outcome::busy);
    stream_.expires_at(deadline);
    if (continue_pending_ && !co_await send_continue()) co_return refuse(Outcome::unreadable, "the connection closed");
    co_return co_await read_claimed(limit, deadline);
}

asio::awaitable<http::BodyReader::Read> RequestBody::read_claimed(std::size_t limit, Clock::time_point deadline) {
    parser_.body_limit(limit);  // counts chunked bodies as they arrive
    while (true) {
        auto [ec, n] =
            co_await beast_http::async_read_some(stream_, buffer_, parser_, asio::as_tuple(asio::use_awaitable));
        if (ec == beast_http::error::body_limit) co_return refuse(Outcome::too_large);
        if (ec) co_return refuse(Outcome::unreadable, ec.message());
        // Should the text have outgrown its room after all, what it took is counted.
        if (const auto& text = parser_.get().body(); text.size() > claim_.bytes()) claim_.settle(text.capacity());
        if (parser_.is_done()) break;
        if (!co_await claim_room(limit, deadline)) co_return refuse(Outcome::busy);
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
        stream_.expires_after(timeout_);
        auto [ec, n] =
            co_await beast_http::async_read_some(stream_, buffer_, sink, asio::as_tuple(asio::use_awaitable));
        if (ec) co_return false;
    }
    state_ = State::complete;
    co_return true;
}

}  // namespace quorvane::web
