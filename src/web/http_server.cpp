#include "web/http_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/blocking.hpp"
#include "common/log.hpp"
#include "common/log_pace.hpp"
#include "common/spawn.hpp"
#include "http/large_reply.hpp"
#include "records/request_refusal.hpp"
#include "web/accept_queue.hpp"
#include "web/connection_clock.hpp"
#include "web/connection_guard.hpp"
#include "web/connection_table.hpp"
#include "web/counted_read.hpp"
#include "web/memory_budget.hpp"
#include "http/reply_files.hpp"
#include "web/request_body.hpp"
#include "web/request_target.hpp"

namespace quorvane::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto idle_timeout = std::chrono::seconds(120);
constexpr auto refusal_write_timeout = std::chrono::seconds(60);
// What a reply sent from its file reads at a time.
constexpr std::size_t spilled_step = 256 * 1024;

// How replies are written: files read on `blocking`, each step within `timeout`.
struct Writing {
    asio::any_io_executor blocking;
    std::chrono::steady_clock::duration timeout;
};

// A reply whose body was written to its file as it was built: sent from there.
struct SpilledReply {
    http::Reply head;
    http::ReplyFile file;
};

using Outcome = std::variant<http::Reply, http::StaticReply, SpilledReply>;

// How long a connection that is closed with a refusal goes on reading what its
// client still sends, so that the client can finish sending and read the refusal:
// closing with unread bytes would reset the connection and could destroy the
// reply. A connection with a slot in the table lingers as a web server's
// lingering close does; one refused at the cap, which holds no slot, briefly.
// Either reads no more than drain_unread() allows.
struct Linger {
    std::chrono::seconds in_all;
    std::chrono::seconds silence;  // ends it when nothing comes for this long
};
constexpr Linger lingering_close{std::chrono::seconds(30), std::chrono::seconds(5)};
constexpr Linger refused_at_cap{std::chrono::seconds(2), std::chrono::seconds(2)};

using http::busy_reply;

// Where the text of one request's large reply holds its memory as it is built:
// its share of the replies' budget, in the connection's `held` (which outlives
// the reply), up to half of the budget; past that, or once the budget has no
// more room, the text goes on in a reply file. The text holds and writes from
// the pool's thread that builds it, while the request's coroutine waits for that
// job.
class RequestRoom final : public http::ReplyRoom, TextSpill {
public:
    RequestRoom(MemoryBudget& budget, MemoryBudget::Reservation& held, http::ReplyFiles* files)
        : budget_(budget), held_(held), files_(files) {}

    bool hold(std::size_t bytes) override {
        return bytes == held_.bytes() || (bytes <= most() && budget_.hold(held_, bytes));
    }

    std::size_t most() const override { return budget_.size() / 2; }

    TextSpill* spill() override {
        if (!files_) return refuse("no reply files");
        auto file = files_->open();
        if (!file) return refuse("no reply file could be made in \"" + files_->dir().string() + "\": " + file.error());
        file_.emplace(std::move(*file));
        return this;
    }

    // The file of a reply written whole in it; none for a reply built in memory.
    std::optional<http::ReplyFile> take_file() {
        std::optional<http::ReplyFile> file;
        if (whole_) file.swap(file_);
        file_.reset();
        return file;
    }

    // Whether a text found no room, in memory nor in a file (it was dropped).
    bool refused() const { return refused_; }

private:
    bool write(std::string_view bytes) override {
        const auto written = file_->write(bytes);
        if (written) return true;
        // A disk's refusal is told by the files, once a burst.
        if (written.error() == http::ReplyFile::Refusal::bound)
            log::warn(log_target, "reply refused at {} bytes in its file: {} bytes of reply files in use, bound {}",
                      file_->size() + bytes.size(), files_->in_use(), files_->bound());
        file_.reset();  // its file goes at once
        refused_ = true;
        return false;
    }

    void end() override { whole_ = true; }

    TextSpill* refuse(const std::string& why) {
        log::warn(log_target, "reply refused at {} bytes in memory: {}", held_.bytes(), why);
        refused_ = true;
        return nullptr;
    }

    MemoryBudget& budget_;
    MemoryBudget::Reservation& held_;
    http::ReplyFiles* files_;
    std::optional<http::ReplyFile> file_;
    bool whole_ = false;
    bool refused_ = false;
};

// The handler's reply with the body its text left in the room's file: only a
// success whose body is empty is the file's; any other reply drops the file. A
// success with an empty body after the room refused a text is that text cut
// short, never sent: it is answered busy, as the refusal is. The reply to HEAD
// takes only the file's length.
Outcome with_file(Outcome outcome, RequestRoom& room, const http::HttpRequest& request) {
    auto file = room.take_file();
    auto* reply = std::get_if<http::Reply>(&outcome);
    if (!reply || reply->result() != http::status::ok || !reply->body().empty()) return outcome;
    if (room.refused()) {
        log::error(log_target, "{} {} answered 200 without the text its reply room refused: answered 503",
                   std::string_view(request.method_string()), split_target(request.target()).first);
        return busy_reply();
    }
    if (!file) return outcome;
    if (request.method() == http::verb::head) {
        reply->content_length(file->size());
        return outcome;
    }
    return SpilledReply{std::move(*reply), std::move(*file)};
}

asio::awaitable<Outcome> handle(const Application& app, const http::HttpRequest& request, http::BodyReader& body,
                                http::ReplyRoom& room) {
    auto [path, query] = split_target(request.target());
    if (auto match = app.router->match(path)) {
        http::Request req{request, path, query, match->params};
        req.body_reader = &body;
        req.reply_room = &room;
        co_return co_await app.router->dispatch(*app.state, req, *match);
    }
    // No route: the static front end answers, read on the blocking pool.
    co_return co_await run_blocking(app.state->blocking, [&] { return app.static_files->resolve(request, path); });
}

// Writes `bytes`, telling `slot` of every part the client took.
asio::awaitable<bool> write_counted(beast::tcp_stream& stream, ConnectionTable::Slot& slot,
                                    asio::const_buffer bytes) {
    while (bytes.size() > 0) {
        auto [ec, n] = co_await stream.async_write_some(bytes, asio::as_tuple(asio::use_awaitable));
        if (ec) co_return false;
        slot.wrote(n);
        bytes += n;
    }
    co_return true;
}

// The same for a message, through its serializer; a message that ends the
// connection completes with end_of_stream.
template <class Serializer>
asio::awaitable<bool> write_counted(beast::tcp_stream& stream, ConnectionTable::Slot& slot, Serializer& serializer) {
    while (!serializer.is_done()) {
        auto [ec, n] = co_await beast_http::async_write_some(stream, serializer, asio::as_tuple(asio::use_awaitable));
        if (ec && ec != beast_http::error::end_of_stream) co_return false;
        slot.wrote(n);
    }
    co_return true;
}

// Writes `length` bytes that `read(offset, out, size)` reads on the blocking
// pool, a step at a time, each step within the write time-out.
template <class Read>
asio::awaitable<bool> write_read(beast::tcp_stream& stream, ConnectionClock& clock, ConnectionTable::Slot& slot,
                                 std::uint64_t length, std::size_t step, const Writing& writing, Read read) {
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(length, step)));
    std::uint64_t done = 0;
    while (done < length) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, chunk.size()));
        const std::int64_t got = co_await run_blocking(writing.blocking, [&] { return read(done, chunk.data(), want); });
        if (got <= 0) co_return false;  // the file shrank under us: cut the connection
        clock.limit(writing.timeout);
        if (!co_await write_counted(stream, slot, asio::buffer(chunk.data(), static_cast<std::size_t>(got))))
            co_return false;
        done += static_cast<std::uint64_t>(got);
    }
    co_return true;
}

asio::awaitable<bool> write_file(beast::tcp_stream& stream, ConnectionClock& clock, ConnectionTable::Slot& slot,
                                 const http::FileSpan& span, const Writing& writing) {
    std::ifstream file;
    bool opened = false;
    co_return co_await write_read(stream, clock, slot, span.length, http::StaticFiles::chunk_size, writing,
                                  [&](std::uint64_t done, char* out, std::size_t size) -> std::int64_t {
                                      if (!opened) {
                                          file.open(span.path, std::ios::binary);
                                          file.seekg(static_cast<std::streamoff>(span.offset));
                                          opened = true;
                                      }
                                      (void)done;
                                      file.read(out, static_cast<std::streamsize>(size));
                                      return file.gcount();
                                  });
}

// Writes a head without a body and then `body`; false when the connection must close.
template <class Body>
asio::awaitable<bool> write_head_then(beast::tcp_stream& stream, beast_http::response_header<> header, bool keep_alive,
                                      std::optional<std::uint64_t> length, Body body) {
    beast_http::response<beast_http::empty_body> head{std::move(header)};
    if (length) head.content_length(*length);
    head.keep_alive(keep_alive);
    beast_http::response_serializer<beast_http::empty_body> serializer{head};
    auto [ec, n] = co_await beast_http::async_write_header(stream, serializer, asio::as_tuple(asio::use_awaitable));
    if (ec && ec != beast_http::error::end_of_stream) co_return false;
    co_return co_await body() && keep_alive;
}

// Writes an outcome, telling the connection's slot how fast its client takes it;
// false when the connection must close.
asio::awaitable<bool> write_outcome(beast::tcp_stream& stream, ConnectionClock& clock, ConnectionTable::Slot& slot,
                                    Outcome& outcome, bool keep_alive, const Writing& writing) {
    clock.limit(writing.timeout);
    if (auto* reply = std::get_if<http::Reply>(&outcome)) {
        reply->keep_alive(keep_alive);
        beast_http::response_serializer<beast_http::string_body> serializer{*reply};
        co_return co_await write_counted(stream, slot, serializer) && keep_alive;
    }
    if (auto* spilled = std::get_if<SpilledReply>(&outcome)) {
        const http::ReplyFile& file = spilled->file;
        co_return co_await write_head_then(stream, std::move(spilled->head.base()), keep_alive, file.size(),
                                           [&]() -> asio::awaitable<bool> {
                                               co_return co_await write_read(
                                                   stream, clock, slot, file.size(), spilled_step, writing,
                                                   [&](std::uint64_t at, char* out, std::size_t size) {
                                                       return file.read_at(at, out, size);
                                                   });
                                           });
    }
    auto& file_reply = std::get<http::StaticReply>(outcome);
    co_return co_await write_head_then(stream, std::move(file_reply.header), keep_alive, std::nullopt,
                                       [&]() -> asio::awaitable<bool> {
                                           if (!file_reply.file) co_return true;
                                           co_return co_await write_file(stream, clock, slot, *file_reply.file,
                                                                         writing);
                                       });
}

asio::awaitable<void> write_refusal(beast::tcp_stream& stream, http::status status, std::string_view text) {
    auto reply = http::text_reply(status, text);
    reply.keep_alive(false);
    stream.expires_after(refusal_write_timeout);
    co_await beast_http::async_write(stream, reply, asio::as_tuple(asio::use_awaitable));
}

// The most a lingering close reads, whatever the request declared: four times the
// largest body a handler takes, so that a client sending a refused body of a few
// MiB at a slow link's pace still finishes and reads its refusal.
constexpr std::uint64_t most_drained = 4 * records::max_body_bytes;

// After a reply that closes the connection the client may still be sending its
// body: the connection is shut down for sending, and what still comes is read and
// dropped while it keeps coming, within `linger`, until the client closes or has
// sent what it `declared` it would still send (never more than `most_drained`).
// Meanwhile the connection waits for its client, and can be evicted like any
// other. The bytes dropped.
asio::awaitable<std::uint64_t> drain_unread(beast::tcp_stream& stream, Linger linger, ConnectionTable::Slot* slot,
                                            std::optional<std::uint64_t> declared) {
    boost::system::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (slot) slot->reading();
    std::vector<char> sink(one_read);
    std::uint64_t left = std::min(declared.value_or(most_drained), most_drained);
    std::uint64_t dropped = 0;
    const auto end = std::chrono::steady_clock::now() + linger.in_all;
    for (auto now = std::chrono::steady_clock::now(); left > 0 && now < end; now = std::chrono::steady_clock::now()) {
        stream.expires_after(std::min<std::chrono::steady_clock::duration>(linger.silence, end - now));
        const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(left, sink.size()));
        const auto space = asio::buffer(sink.data(), most);
        auto [read_ec, n] = co_await read_arrived(stream, space, slot);
        if (read_ec) break;
        left -= n;
        dropped += n;
        if (slot) slot->received(n);
    }
    co_return dropped;
}

// What is left to drain of `declared` once `dropped` bytes were.
std::optional<std::uint64_t> rest_after(std::optional<std::uint64_t> declared, std::uint64_t dropped) {
    if (!declared) return std::nullopt;
    return *declared > dropped ? *declared - dropped : 0;
}

// The same for a connection that holds a slot; its clock leaves the time to the
// linger. Evicted meanwhile, it lingers no longer than one without a slot.
asio::awaitable<void> linger_and_close(beast::tcp_stream& stream, ConnectionClock& clock, ConnectionTable::Slot& slot,
                                       std::optional<std::uint64_t> declared = std::nullopt) {
    clock.unlimited();
    const auto dropped = co_await drain_unread(stream, lingering_close, &slot, declared);
    if (!slot.evicted() || clock.expired()) co_return;
    clock.eviction_noticed();
    co_await drain_unread(stream, refused_at_cap, nullptr, rest_after(declared, dropped));
}

// The framing of a request body that this server does not take: a transfer
// coding other than chunked alone is not implemented (501); Content-Length and
// Transfer-Encoding together are ambiguous (400). Both close the connection.
std::optional<http::status> refused_framing(const http::HttpRequest& request) {
    auto coding = request.find(http::field::transfer_encoding);
    if (coding == request.end()) return std::nullopt;
    if (request.find(http::field::content_length) != request.end()) return http::status::bad_request;
    if (!beast::iequals(coding->value(), "chunked") || request.count(http::field::transfer_encoding) > 1)
        return http::status::not_implemented;
    return std::nullopt;
}

bool per_connection_error(const boost::system::error_code& ec) {
    return ec == asio::error::connection_refused || ec == asio::error::connection_aborted ||
           ec == asio::error::connection_reset;
}

// An accept that failed for want of a descriptor, the process's or the system's.
bool out_of_descriptors(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

bool quiet_end(const boost::system::error_code& ec) {
    return ec == beast_http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
           ec == asio::error::connection_reset;
}

// An accept that failed for want of a descriptor: the connection that would make
// room at the cap is evicted, and accepting resumes once it has had time to close;
// when none can be evicted yet, once one can. Told in the log at most once every ten
// seconds.
class ShortOfDescriptors {
public:
    // Makes room, and sets `pause` to when accepting resumes.
    void make_room(ConnectionTable& connections, ConnectionTable::Grace grace, const boost::system::error_code& ec,
                   asio::steady_timer& pause) {
        const bool made_room = connections.make_room(grace);
        if (made_room)
            pause.expires_after(std::chrono::milliseconds(5));
        else if (const auto room = connections.room_by_eviction(); room.kind == ConnectionTable::Room::Kind::after_grace)
            pause.expires_at(room.at);
        else
            pause.expires_after(std::chrono::seconds(1));
        tell(ec, made_room);
    }

private:
    void tell(const boost::system::error_code& ec, bool made_room) {
        ++(made_room ? evicted_ : none_evicted_);
        if (!told_.due(LogPace::Clock::now())) return;
        log::warn(log_target,
                  "no descriptor for a new connection ({}): {} waiting connection(s) cut to make room, {} time(s) "
                  "none could be cut yet and new clients waited",
                  ec.message(), evicted_, none_evicted_);
        evicted_ = 0;
        none_evicted_ = 0;
    }

    std::size_t evicted_ = 0;
    std::size_t none_evicted_ = 0;
    LogPace told_{std::chrono::seconds(10)};
};

// A large reply reserves its share of the reply budget; over budget it becomes 503.
// A reply that reserved its estimate before it was built keeps its reservation, settled
// to the size it turned out to have.
MemoryBudget::Reservation admit(MemoryBudget& replies, Outcome& outcome, MemoryBudget::Reservation held) {
    auto* reply = std::get_if<http::Reply>(&outcome);
    if (!reply) return held;  // files are sent in small pieces
    if (held.holds()) {
        held.settle(reply->body().size());
        return held;
    }
    auto reservation = replies.admit(reply->body().size());
    if (reservation) return std::move(*reservation);
    log::warn(log_target, "reply of {} bytes refused: {} bytes of large replies are being written", reply->body().size(),
              replies.in_flight());
    outcome = busy_reply();  // frees the refused reply
    replies.trim_soon();
    return {};
}

// Once a reply is written whole, or its connection has failed, its room goes back
// at once, before the connection reads anything more from its client: the client
// may be asking for the next one already. The reservation goes first and the text is
// freed right after it, since a text of hundreds of MB takes milliseconds to give
// back to the system; meanwhile the budget is exceeded by the texts being freed at
// that moment, one per I/O thread at most. The freed memory is handed back to the
// system after it.
void give_back(Outcome& outcome, MemoryBudget::Reservation& reservation, MemoryBudget& replies) {
    if (std::holds_alternative<SpilledReply>(outcome)) outcome = http::Reply{};  // its file goes
    if (!reservation.holds()) return;
    reservation = {};
    if (auto* reply = std::get_if<http::Reply>(&outcome)) std::string().swap(reply->body());
    replies.trim_soon();
}

// Reads a request head. While the connection waits for its client it keeps its
// slot only while bytes come; a head already buffered, or waiting in the
// socket, is a request in hand.
asio::awaitable<boost::system::error_code> read_head(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                     RequestParser& parser, ConnectionTable::Slot& slot) {
    slot.next_request();
    while (!parser.is_header_done())
        if (auto ec = co_await read_counted(stream, buffer, parser, slot)) co_return ec;
    co_return boost::system::error_code{};
}

// A client beyond the connection limit, or whose connection gave up its slot
// with its request in hand, is told so and let go once it has sent what it
// `declared` it would still send.
asio::awaitable<void> refuse_connection(beast::tcp_stream& stream,
                                        std::optional<std::uint64_t> declared = std::nullopt) {
    auto reply = busy_reply();
    reply.keep_alive(false);
    stream.expires_after(std::chrono::seconds(5));
    co_await beast_http::async_write(stream, reply, asio::as_tuple(asio::use_awaitable));
    co_await drain_unread(stream, refused_at_cap, nullptr, declared);
}

// Takes into `buffer` what waits unread in the socket, without waiting for
// more; whether anything did.
bool take_waiting(beast::tcp_stream& stream, beast::flat_buffer& buffer) {
    auto& socket = stream.socket();
    boost::system::error_code ec;
    if (!socket.non_blocking()) socket.non_blocking(true, ec);
    const std::size_t n = ec ? 0 : socket.read_some(buffer.prepare(beast::read_size(buffer, one_read)), ec);
    buffer.commit(n);
    return n > 0;
}

// Closes a connection that was evicted while it waited for its client,
// decided here on its own strand, where no more bytes can slip past the look.
// A request it holds bytes of (`in_hand`), or whose bytes wait in its socket, is
// answered 503 busy and the connection closed once its client has sent what it
// `declared`. One with nothing of a request shuts its write side first (a FIN),
// drops what its client still sends for a short while, and then closes: a
// request that crossed the FIN on the wire meets the close any client of a
// kept-alive connection must expect, never a reset. So many may linger at once
// (the table bounds them) that the one lingering longest is closed at once. Each
// close is told in one DEBUG line.
asio::awaitable<void> close_for_room(ConnectionGuard& connection, beast::flat_buffer& buffer, bool in_hand,
                                     std::optional<std::uint64_t> declared = std::nullopt) {
    auto& stream = connection.stream();
    connection.clock().eviction_noticed();
    connection.clock().unlimited();
    if (in_hand || take_waiting(stream, buffer)) {
        co_await refuse_connection(stream, declared);
        log::debug(log_target, "{} closed for room: answered 503, its request had come", connection.name());
        co_return;
    }
    const auto lingering = connection.linger();
    const auto dropped = co_await drain_unread(stream, refused_at_cap, nullptr, declared);
    if (dropped == 0)
        log::debug(log_target, "{} closed for room after its FIN", connection.name());
    else
        log::debug(log_target, "{} closed for room after its FIN, dropping the {} bytes that came after it",
                   connection.name(), dropped);
}

// Why a step of a connection's life ended, and so how the connection goes on.
struct Ending {
    enum class Kind {
        next_request,    // the reply is written: the next request is read
        close,           // a plain close
        lingering_close, // a refusal is written: what the client still sends is dropped first
        close_for_room,  // the connection gave up its slot (close_for_room)
        refused,         // it never had a slot: answered 503
    };
    Kind kind = Kind::next_request;
    bool in_hand = false;  // close_for_room: bytes of a request have come
    std::optional<std::uint64_t> still_to_come = std::nullopt;  // what its client declared it would still send
};

// One connection's life, on its own strand: it owns the connection (its stream,
// clock and slot, let go in that order however it ends) and the buffer of what
// its client sent; each request's body and its reply's reservation live for the
// step that answers it. Each step ends in one Ending, and finish() alone decides
// how the connection ends.
class Session {
public:
    Session(std::unique_ptr<ConnectionGuard> connection, const Application& app)
        : connection_(std::move(connection)),
          app_(app),
          stream_(connection_->stream()),
          clock_(connection_->clock()),
          slot_(connection_->slot()) {}

    asio::awaitable<void> run() {
        Ending ending{slot_ ? Ending::Kind::next_request : Ending::Kind::refused};
        while (ending.kind == Ending::Kind::next_request) ending = co_await serve_one();
        co_await finish(ending);
        boost::system::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

private:
    // Reads a request, runs it and writes its reply.
    asio::awaitable<Ending> serve_one() {
        RequestParser parser;
        parser.header_limit(static_cast<std::uint32_t>(app_.limits.header_bytes));
        parser.body_limit(boost::none);  // the body reader judges the body, when a handler reads it
        bound_chunk_lines(parser);
        if (auto ended = co_await read_request(parser)) co_return *ended;
        co_return co_await answer(parser);
    }

    // Reads a request head within the idle limit; nothing when one was read and
    // is to be run.
    asio::awaitable<std::optional<Ending>> read_request(RequestParser& parser) {
        clock_.limit(idle_timeout);
        auto read_ec = co_await read_head(stream_, buffer_, parser, *slot_);
        clock_.unlimited();
        if (read_ec == asio::error::operation_aborted && slot_->evicted() && !clock_.expired())
            co_return Ending{Ending::Kind::close_for_room, buffer_.size() > 0 || parser.got_some()};
        if (quiet_end(read_ec) || clock_.expired()) co_return Ending{Ending::Kind::close};
        if (read_ec == beast_http::error::header_limit) {
            co_await write_refusal(stream_, http::status::request_header_fields_too_large, "");
            co_return Ending{Ending::Kind::lingering_close};
        }
        if (read_ec) {
            // Bytes were read but they are no HTTP/1.1 request.
            if (buffer_.size() > 0 || parser.got_some())
                co_await write_refusal(stream_, http::status::bad_request, "");
            co_return Ending{Ending::Kind::close};
        }
        // From here on the request is run and answered; a connection evicted
        // just before answers it 503.
        if (!slot_->serving())
            co_return for_room(true, beyond_buffered(parser.content_length_remaining(), buffer_.size()));
        co_return std::nullopt;
    }

    // Runs the request read and writes its reply; then drops a body no handler read.
    asio::awaitable<Ending> answer(RequestParser& parser) {
        const http::HttpRequest& request = parser.get();
        if (auto refusal = refused_framing(request)) {
            co_await write_refusal(stream_, *refusal, "");
            co_return Ending{Ending::Kind::lingering_close};
        }
        RequestBody body{stream_, buffer_, parser, *app_.budgets.bodies, app_.limits.body_timeout, *slot_, clock_};
        // Declared first: should the connection end before the reply is written,
        // the reply is freed before its reservation is given back.
        MemoryBudget::Reservation reservation;
        RequestRoom room{*app_.budgets.replies, reservation, app_.reply_files.get()};
        Outcome outcome = with_file(co_await handle(app_, request, body, room), room, request);
        body.release();  // the reply is made: the body's room goes back before the reply is written
        reservation = admit(*app_.budgets.replies, outcome, std::move(reservation));
        const bool keep_alive = request.keep_alive() && body.allows_next_request();
        if (!slot_->writing()) {
            // Evicted while its body was awaited: the request is answered 503.
            give_back(outcome, reservation, *app_.budgets.replies);
            co_return for_room(true, body.still_to_come());
        }
        const bool go_on = co_await write_outcome(stream_, clock_, *slot_, outcome, keep_alive,
                                                  {app_.state->blocking, app_.limits.write_timeout});
        give_back(outcome, reservation, *app_.budgets.replies);
        if (!go_on) co_return lingering_unless(body.allows_next_request(), body.still_to_come());
        const auto unread = co_await body.discard_unread();
        // Evicted while it dropped a body no handler read: the reply is written.
        if (slot_->evicted() && !clock_.expired()) co_return for_room(false, body.still_to_come());
        if (unread == RequestBody::Unread::refused) co_return lingering_unless(false, body.still_to_come());
        if (unread != RequestBody::Unread::dropped) co_return Ending{Ending::Kind::close};
        keep_small(buffer_);
        co_return Ending{Ending::Kind::next_request};
    }

    // A close for room, unless the connection's time ran out first.
    Ending for_room(bool in_hand, std::optional<std::uint64_t> still_to_come) const {
        if (clock_.expired()) return {Ending::Kind::close};
        return {Ending::Kind::close_for_room, in_hand, still_to_come};
    }

    // A lingering close, unless the next request may follow (`allowed`) or the
    // connection's time ran out.
    Ending lingering_unless(bool allowed, std::optional<std::uint64_t> still_to_come) const {
        if (allowed || clock_.expired()) return {Ending::Kind::close};
        return {Ending::Kind::lingering_close, false, still_to_come};
    }

    asio::awaitable<void> finish(const Ending& ending) {
        switch (ending.kind) {
            case Ending::Kind::next_request:
            case Ending::Kind::close:
                break;
            case Ending::Kind::lingering_close:
                co_await linger_and_close(stream_, clock_, *slot_, ending.still_to_come);
                break;
            case Ending::Kind::close_for_room:
                co_await close_for_room(*connection_, buffer_, ending.in_hand, ending.still_to_come);
                break;
            case Ending::Kind::refused:
                clock_.stop();
                co_await refuse_connection(stream_);
                break;
        }
    }

    std::unique_ptr<ConnectionGuard> connection_;
    const Application& app_;
    beast::tcp_stream& stream_;
    ConnectionClock& clock_;
    ConnectionTable::Slot* slot_;
    beast::flat_buffer buffer_;
};

// Serves one connection; `shared` is what every connection of one listener
// shares, held for as long as the connection lives.
asio::awaitable<void> serve_connection(std::unique_ptr<ConnectionGuard> connection,
                                       std::shared_ptr<const Application> shared) {
    Session session{std::move(connection), *shared};
    co_await session.run();
}

// Starts serving an accepted connection on its own strand, in the slot the
// listener took for it (none: it is refused). An exception that ends the
// connection is logged with its peer; its guard has closed it and given its
// slot back by then.
void start_connection(tcp::socket socket, const std::shared_ptr<const Application>& shared,
                      ConnectionTable::Handle slot) {
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    if (ec) log::trace(log_target, "failed to set TCP_NODELAY: {}", ec.message());
    auto executor = socket.get_executor();
    auto connection = std::make_unique<ConnectionGuard>(std::move(socket), *shared->connections, std::move(slot));
    Spawned what{log_target, connection->name()};
    spawn_reported(executor, serve_connection(std::move(connection), shared), std::move(what));
}

// Accepts connections until an exception ends it. A client in the accept queue
// is taken once it can have a slot, which is taken for it before the accept
// (one at a time, so that two newcomers never count on the same room): at the
// cap with the graces kept or, once clients come faster than graces end,
// waived; or it is taken to be refused when no connection can give up its slot.
asio::awaitable<void> accept_connections(tcp::acceptor& acceptor, const std::shared_ptr<const Application>& shared) {
    auto executor = co_await asio::this_coro::executor;
    auto& connections = *shared->connections;
    asio::steady_timer pause{executor};
    AcceptQueue queue{acceptor, shared->limits.request_grace};
    ShortOfDescriptors short_of_descriptors;
    while (true) {
        auto slot = co_await queue.slot_for_newcomer(connections, pause);
        auto [ec, socket] =
            co_await acceptor.async_accept(asio::make_strand(executor), asio::as_tuple(asio::use_awaitable));
        queue.taken();
        if (!ec) {
            start_connection(std::move(socket), shared,
                             slot ? std::move(*slot) : connections.take(queue.graces()).slot);
            continue;
        }
        slot.reset();
        if (per_connection_error(ec)) continue;
        if (out_of_descriptors(ec)) {
            short_of_descriptors.make_room(connections, queue.graces(), ec, pause);
        } else {
            log::error(log_target, "accept error: {}", ec.message());
            pause.expires_after(std::chrono::seconds(1));
        }
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

}  // namespace

MemoryBudgets memory_budgets(const ServerLimits& limits, asio::any_io_executor trim_executor) {
    // Every body reserves its room; only large replies do.
    return {std::make_shared<MemoryBudget>(limits.large_reply, limits.reply_budget, trim_executor),
            std::make_shared<MemoryBudget>(0, limits.body_budget, trim_executor, limits.body_text_hold)};
}

std::shared_ptr<ConnectionTable> connection_table(const ServerLimits& limits) {
    return std::make_shared<ConnectionTable>(limits.max_connections, &ConnectionTable::Clock::now,
                                             SlowReplies{limits.slow_reply_window, limits.slow_reply_rate},
                                             limits.request_grace);
}

asio::awaitable<void> serve(tcp::acceptor acceptor, Application app) {
    if (!app.budgets.replies || !app.budgets.bodies) app.budgets = memory_budgets(app.limits, app.state->blocking);
    if (!app.connections) app.connections = connection_table(app.limits);
    auto shared = std::make_shared<const Application>(std::move(app));
    // The acceptor and what the connections share outlive an accept loop that an
    // exception ended: the next one takes over from them. Named arguments: GCC 12
    // destroys owning temporaries inside co_await twice.
    std::function<asio::awaitable<void>()> accept = [&] { return accept_connections(acceptor, shared); };
    Spawned what{log_target, "the listener"};
    co_await restarting(std::move(accept), std::move(what));
}

}  // namespace quorvane::web
