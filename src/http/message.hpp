#pragma once
// The request and reply types every API handler sees; no socket in sight.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text_room.hpp"
#include "http/caller.hpp"

namespace quorvane::http {

using boost::beast::http::field;
using boost::beast::http::status;
using boost::beast::http::verb;

// The body of a request: a string, whose reader does not reserve the length the
// client declares. The listener gives the text its room as the bytes arrive, so a
// length that is only declared takes no memory.
struct RequestText : boost::beast::http::string_body {
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, std::string& text) : text_(text) {}
        void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }
        template <class Buffers>
        std::size_t put(const Buffers& buffers, boost::beast::error_code& ec) {
            ec = {};
            const std::size_t at = text_.size();
            const std::size_t extra = boost::beast::buffer_bytes(buffers);
            // Copied straight into place, without filling the new bytes first.
            text_.resize_and_overwrite(at + extra, [&](char* text, std::size_t size) {
                boost::asio::buffer_copy(boost::asio::buffer(text + at, extra), buffers);
                return size;
            });
            return extra;
        }
        void finish(boost::beast::error_code& ec) { ec = {}; }

    private:
        std::string& text_;
    };
};

using HttpRequest = boost::beast::http::request<RequestText>;
using Reply = boost::beast::http::response<boost::beast::http::string_body>;

struct AppState;

// The body of a request, read only when a handler asks for it, so that a route
// that takes no body never buffers one. The listener provides it.
class BodyReader {
public:
    // busy: no room came for the body within its time-out; it was not read.
    // fields_too_large: the trailer section of a chunked body was too large.
    enum class Outcome { complete, too_large, unreadable, busy, fields_too_large };
    struct Read {
        Outcome outcome = Outcome::complete;
        std::string transport_text;  // why the body could not be read (unreadable)
    };
    virtual ~BodyReader() = default;
    // Reads the whole body into the request's `body()`, refusing one above `limit` bytes.
    virtual boost::asio::awaitable<Read> read_all(std::size_t limit) = 0;

    // What the request keeps of its body and of what it makes of it (the record read
    // from it, a statement's lines) while it waits, for its writer's turn above all,
    // holds room in the listener's bodies' budget until the reply is made, so that
    // many requests at once cannot take the server's memory (made_room.hpp).
    // The bytes it holds now: the body's text, once read, and what was made of it.
    virtual std::size_t held() const = 0;
    // `bytes` in all from now on: fewer at once; more at once when the budget has
    // room for them now and no request before it waits for room; false otherwise,
    // and it holds what it held.
    virtual bool hold(std::size_t bytes) = 0;
    // More, waiting for room in line as the body's own bytes do, within the time the
    // request may wait for room in all; false when none came (the answer is 503).
    virtual boost::asio::awaitable<bool> wait_to_hold(std::size_t bytes) = 0;
    // Frees the body's text, once what was made of it holds the room instead; the
    // room stays held until the next hold().
    virtual void free_text() = 0;
};

// Where the text of a large reply holds its memory as it grows, and goes on
// once the listener's budget has no more room for it (common/text_room.hpp,
// large_reply.hpp). The listener provides it; this one lets the text grow as it
// will.
class ReplyRoom : public TextBudget {
public:
    bool hold(std::size_t) override { return true; }
    std::size_t most() const override { return std::numeric_limits<std::size_t>::max(); }
};

// The user behind a request's session, attached by the session check.
struct SessionUser {
    std::string id;
    std::string name;
    bool is_admin = false;
};

struct Request {
    const HttpRequest& http;
    std::string_view path;                                    // the raw request path, without the query string
    std::string_view query;                                   // the raw query string, without "?"
    std::vector<std::pair<std::string, std::string>> params;  // path parameters, percent-decoded
    // Set by the integration key check: the company of the accepted API key.
    std::optional<std::string> integration_company = std::nullopt;
    // Set by the session check for a request with a live session; none in
    // single-user mode and on the paths that pass without a session.
    std::optional<SessionUser> user = std::nullopt;
    // Reads the body on demand; none when the body came with the request (tests).
    BodyReader* body_reader = nullptr;
    // Where a large reply claims its room; none outside a listener (tests).
    ReplyRoom* reply_room = nullptr;
    // The pattern of the matched route ("/api/v1/invoices/:id"), set by the router.
    std::string_view pattern = {};
    // Who may call the matched route, as its entry declares it; set by the router.
    // A request that no router dispatched (a test's) counts as a session route's.
    Caller caller = Caller::session;
    // Why the reply is an internal failure, noted where an error becomes the
    // reply; the router writes it into the 500's ERROR line.
    struct Failure {
        std::string cause;
        bool logged = false;  // a line of its own already tells of it
    };
    std::optional<Failure> failure = std::nullopt;

    // The value of path parameter `name`; empty when there is none.
    std::string_view param(std::string_view name) const;
    // The value of a request header; empty when absent.
    std::string_view header(std::string_view name) const;
    // The value of a request header given once; none when it is absent or given
    // more than once (a credential in two fields is none).
    std::optional<std::string_view> single_header(std::string_view name) const;
};

using Handler = std::function<boost::asio::awaitable<Reply>(const AppState&, Request&)>;

// A layer wraps a handler: it may answer itself or call `next`.
using Layer = std::function<boost::asio::awaitable<Reply>(const AppState&, Request&, const Handler& next)>;

// Replies. A JSON body is written by the record text writer
// (records/record_text_writer.hpp): compact, with sorted members. A large
// reply's body is a WholeText (common/text_room.hpp): only a text written whole
// becomes one; the listener sends one in its file from there (large_reply.hpp).
Reply json_text_reply(http::status status, std::string body);
Reply json_text_reply(http::status status, WholeText body);
Reply json_text_ok(std::string body);
// The reply {"error_key": key} of a refusal.
Reply error_key_reply(http::status status, std::string_view key);
Reply text_reply(http::status status, std::string_view text);
Reply empty_reply(http::status status);
// The reply of a write: 200 {"id": id, "status": status}.
Reply write_reply(std::string_view id, std::string_view status);

}  // namespace quorvane::http
