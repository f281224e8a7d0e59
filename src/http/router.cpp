/*
 * Matches a raw request path to a route and runs the handler of its method inside the router's
 * layers. Routes are registered first: each change rebuilds the layered handlers of the routes it
 * touches. For a request, match picks the route and its parameters; dispatch takes that Match,
 * sets the pattern and caller on the request and awaits the handler behind a barrier that turns
 * exceptions into a 500. The router has no lock, and a rebuild destroys the layered handlers, so
 * it must not change while requests run.
 */
#include "http/router.hpp"

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cstdint>
#include <exception>

#include <boost/url/decode_view.hpp>
#include <boost/url/grammar/ci_string.hpp>
#include <boost/url/pct_string_view.hpp>

#include "common/log.hpp"
#include "common/percent_encoding.hpp"
#include "http/api_error.hpp"
#include "http/error_reply.hpp"

namespace quorvane::http {

namespace {

[[noreturn]] void program_fault(std::string_view what, std::string_view pattern) {
    std::fprintf(stderr, "router: %.*s: %.*s\n", int(what.size()), what.data(), int(pattern.size()), pattern.data());
    std::abort();
}

std::vector<Segment> parse_pattern(std::string_view pattern) {
    auto parts = split_path(pattern);
    if (!parts) program_fault("invalid pattern", pattern);
    std::vector<Segment> segments;
    for (auto part : *parts) {
        // Refuses "/a//b", "/a/" and also "/" alone, which splits into one empty segment.
        if (part.empty()) program_fault("empty segment in pattern", pattern);
        if (part.front() == ':') {
            if (part.size() == 1) program_fault("unnamed parameter", pattern);
            segments.push_back({std::string(part.substr(1)), true});
        } else {
            segments.push_back({std::string(part), false});
        }
    }
    return segments;
}

// A path parameter must be one real segment: decodable, not empty, not a
// dot-segment and without an encoded separator. Checked without allocating.
bool is_param_segment(std::string_view raw) {
    auto checked = boost::urls::make_pct_string_view(raw);
    if (!checked) return false;
    const auto decoded = **checked;
    bool only_dots = true;
    for (char c : decoded) {
        if (c == '/' || c == '\\' || c == '\0') return false;
        only_dots = only_dots && c == '.';
    }
    // Of the names made of dots only "." and ".." are refused, also when encoded as "%2e%2e";
    // "..." is an ordinary name.
    return !decoded.empty() && !(only_dots && decoded.size() <= 2);
}

// `raw` passed is_param_segment, so it decodes.
std::string decode_param(std::string_view raw) { return percent_decode(raw).value_or(std::string()); }

// The segments of a raw path after its leading "/", one at a time, in place.
class SegmentCursor {
public:
    explicit SegmentCursor(std::string_view rest) : rest_(rest) {}
    // The next segment; none after the last one.
    std::optional<std::string_view> next() {
        // `done_` tells an empty last segment from the end: "a/" gives "a", then "", then none,
        // and an empty path gives one empty segment.
        if (done_) return std::nullopt;
        const auto slash = rest_.find('/');
        const auto segment = rest_.substr(0, slash);
        if (slash == std::string_view::npos)
            done_ = true;
        else
            rest_ = rest_.substr(slash + 1);
        return segment;
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

// The rank of `route` for the path: one bit per segment, from the first, set
// where a literal matched (more literals earlier win); none when it does not match.
std::optional<std::uint64_t> match_rank(const Route& route, std::string_view rest) {
    SegmentCursor cursor(rest);
    std::uint64_t rank = 0;
    for (const auto& seg : route.segments) {
        const auto part = cursor.next();
        if (!part) return std::nullopt;
        // Literals are compared with the raw text, so "%61" does not match a literal "a"; only
        // parameters are decoded.
        if (seg.is_param ? !is_param_segment(*part) : seg.text != *part) return std::nullopt;
        // For "/a/b", the pattern "/a/:x" gets binary 10 and "/:y/b" gets 01, so the first wins.
        rank = (rank << 1) | (seg.is_param ? 0 : 1);
    }
    if (cursor.next()) return std::nullopt;
    return rank;
}

// `route` must have matched `rest` in match_rank: each part is then present, and it is
// dereferenced unchecked.
std::vector<std::pair<std::string, std::string>> path_params(const Route& route, std::string_view rest) {
    std::vector<std::pair<std::string, std::string>> params;
    SegmentCursor cursor(rest);
    for (const auto& seg : route.segments) {
        const auto part = cursor.next();
        if (seg.is_param) params.emplace_back(seg.text, decode_param(*part));
    }
    return params;
}

// The returned handler owns the inner one and passes it to the layer, which decides whether and
// when to run it.
Handler wrapped(Handler inner, Layer layer) {
    return [inner = std::move(inner), layer = std::move(layer)](const AppState& state, Request& req) {
        return layer(state, req, inner);
    };
}

boost::asio::awaitable<Reply> method_not_allowed(const AppState&, Request&) {
    co_return empty_reply(http::status::method_not_allowed);
}

// A reply body quoted in the log is cut here.
constexpr std::size_t logged_body_bytes = 256;

// Every 500 leaves one ERROR line: the method, the route pattern and the cause
// noted on the request, else the reply's own text.
void log_internal_failure(const Request& request, const Reply& reply) {
    if (reply.result() != http::status::internal_server_error) return;
    if (request.failure && request.failure->logged) return;
    const std::string cause =
        request.failure ? request.failure->cause : reply.body().substr(0, logged_body_bytes);
    log::error("quorvane_api", "{} {} answered 500: {}", std::string_view(to_string(request.http.method())),
               request.pattern, cause);
}

// The barrier: a handler that throws answers 500 "error.internal" like any other
// internal failure, and the connection stays usable for the next request.
boost::asio::awaitable<Reply> guarded(const Handler& handler, const AppState& state, Request& request,
                                      std::string_view pattern) {
    // A thrown error is logged here, and its 500 is made after the catch blocks;
    // log_internal_failure sees only replies that handlers return, so the failure is not logged
    // twice.
    std::string what;
    try {
        Reply reply = co_await handler(state, request);
        log_internal_failure(request, reply);
        co_return reply;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "unknown exception";
    }
    log::error("quorvane_api", "handler of {} {} failed: {}", std::string_view(to_string(request.http.method())),
               pattern, what);
    co_return error_response(internal_error(what));
}

}  // namespace

// The parts are views into `raw_path` and still percent-encoded. "/" gives one empty part, "/a/"
// gives "a" and an empty one.
std::optional<std::vector<std::string_view>> split_path(std::string_view raw_path) {
    if (raw_path.empty() || raw_path.front() != '/') return std::nullopt;
    std::vector<std::string_view> parts;
    std::string_view rest = raw_path.substr(1);
    while (true) {
        auto slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    return parts;
}

// Routes are found by exact pattern text, so "/x/:a" and "/x/:b" are two routes; for a path both
// match, the one added first wins.
Router& Router::route(http::verb method, std::string_view pattern, Caller caller, Handler handler) {
    if (!is_caller(caller)) program_fault("route without a caller", pattern);
    Route* target = nullptr;
    for (auto& r : routes_)
        if (r->pattern == pattern) target = r.get();
    if (!target) {
        routes_.push_back(std::make_unique<Route>(Route{std::string(pattern), parse_pattern(pattern), {}, {}, {}}));
        target = routes_.back().get();
        // A rank has 64 bits, one per segment; more segments would push the first ones out.
        if (target->segments.size() > 64) program_fault("more than 64 segments", pattern);
        const bool literal = std::none_of(target->segments.begin(), target->segments.end(),
                                          [](const Segment& seg) { return seg.is_param; });
        // The map keeps a plain pointer, which stays good as `routes_` grows because each Route is
        // allocated on its own.
        if (literal) literal_.emplace(target->pattern, target);
    }
    if (!target->methods.emplace(method, RouteMethod{caller, std::move(handler)}).second)
        program_fault("method registered twice", pattern);
    build(*target);
    return *this;
}

Router& Router::merge(Router other) {
    // Going through route() puts this router's layers around the new handlers, and ends the
    // process when both routers have the same method for a pattern.
    for (auto& r : other.routes_)
        for (auto& [method, entry] : r->methods) route(method, r->pattern, entry.caller, std::move(entry.handler));
    // The other router's layers go outside this router's own and wrap the routes of both from now
    // on.
    for (auto& l : other.outer_) outer_.push_back(std::move(l));
    if (!other.outer_.empty()) build_all();
    return *this;
}

Router& Router::wrap(Layer layer) {
    outer_.push_back(std::move(layer));
    build_all();
    return *this;
}

void Router::build(Route& route) const {
    auto layered = [&](Handler handler) {
        // Each layer goes around the ones before it: after wrap(A) and wrap(B) a request passes B,
        // then A, then the handler.
        for (const auto& l : outer_) handler = wrapped(std::move(handler), l);
        return handler;
    };
    // Handlers are copied from `methods`, which stays unlayered, so a rebuild does not wrap them
    // twice.
    route.layered.clear();
    bool any_needs_session = false;
    for (const auto& [method, entry] : route.methods) {
        route.layered.emplace(method, RouteMethod{entry.caller, layered(entry.handler)});
        any_needs_session = any_needs_session || needs_session(entry.caller);
    }
    route.layered_not_allowed = {any_needs_session ? Caller::session : Caller::none,
                                 layered(Handler(method_not_allowed))};
}

void Router::build_all() {
    for (auto& r : routes_) build(*r);
}

std::optional<Router::Match> Router::match(std::string_view raw_path) const {
    if (raw_path.empty() || raw_path.front() != '/') return std::nullopt;
    // A literal route would have the highest rank possible, so taking it before the scan gives the
    // same answer.
    if (auto literal = literal_.find(raw_path); literal != literal_.end()) return Match{literal->second, {}};
    const std::string_view rest = raw_path.substr(1);
    const Route* best = nullptr;
    std::uint64_t best_rank = 0;
    for (const auto& r : routes_) {
        const auto rank = match_rank(*r, rest);
        // Rank 0 is a real match, of parameters only, so `best` tells whether there is one yet; on
        // equal ranks the earlier route stays.
        if (rank && (!best || *rank > best_rank)) {
            best = r.get();
            best_rank = *rank;
        }
    }
    if (!best) return std::nullopt;
    return Match{best, path_params(*best, rest)};
}

boost::asio::awaitable<Reply> Router::dispatch(const AppState& state, Request& request, const Match& match) const {
    auto method = request.http.method();
    const auto& layered = match.route->layered;
    // HEAD runs the GET handler, and a route without GET answers it with 405.
    auto found = layered.find(method == http::verb::head ? http::verb::get : method);
    const RouteMethod& chosen = found != layered.end() ? found->second : match.route->layered_not_allowed;
    request.pattern = match.route->pattern;
    request.caller = chosen.caller;
    Reply reply = co_await guarded(chosen.handler, state, request, match.route->pattern);
    if (method == http::verb::head) {
        // The length is taken before the body is cleared, so HEAD tells the size of the body GET
        // would send.
        auto length = reply.body().size();
        reply.body().clear();
        reply.content_length(length);
    }
    co_return reply;
}

}  // namespace quorvane::http
