#include "http/router.hpp"

#include <cstdio>
#include <cstdlib>

#include <exception>

#include <boost/url/decode_view.hpp>
#include <boost/url/grammar/ci_string.hpp>
#include <boost/url/pct_string_view.hpp>

#include "common/log.hpp"
#include "http/api_error.hpp"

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
// dot-segment and without an encoded separator.
std::optional<std::string> decode_param(std::string_view raw) {
    auto checked = boost::urls::make_pct_string_view(raw);
    if (!checked) return std::nullopt;
    std::string value;
    for (char c : **checked) value.push_back(c);
    if (value.empty() || value == "." || value == "..") return std::nullopt;
    if (value.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return std::nullopt;
    return value;
}

Handler wrapped(Handler inner, Layer layer) {
    return [inner = std::move(inner), layer = std::move(layer)](const AppState& state, Request& req) {
        return layer(state, req, inner);
    };
}

boost::asio::awaitable<Reply> method_not_allowed(const AppState&, Request&) {
    co_return empty_reply(http::status::method_not_allowed);
}

// The barrier: a handler that throws answers 500 "error.internal" like any other
// internal failure, and the connection stays usable for the next request.
boost::asio::awaitable<Reply> guarded(const Handler& handler, const AppState& state, Request& request,
                                      std::string_view pattern) {
    std::string what;
    try {
        co_return co_await handler(state, request);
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

Router& Router::route(http::verb method, std::string_view pattern, Handler handler) {
    Route* target = nullptr;
    for (auto& r : routes_)
        if (r->pattern == pattern) target = r.get();
    if (!target) {
        routes_.push_back(std::make_unique<Route>(Route{std::string(pattern), parse_pattern(pattern), {}}));
        target = routes_.back().get();
    }
    if (!target->methods.emplace(method, std::move(handler)).second) program_fault("method registered twice", pattern);
    return *this;
}

Router& Router::merge(Router other) {
    for (auto& r : other.routes_)
        for (auto& [method, handler] : r->methods) route(method, r->pattern, std::move(handler));
    for (auto& l : other.outer_) outer_.push_back(std::move(l));
    return *this;
}

Router& Router::layer(const Layer& layer) {
    for (auto& r : routes_)
        for (auto& [method, handler] : r->methods) handler = wrapped(std::move(handler), layer);
    return *this;
}

Router& Router::wrap(Layer layer) {
    outer_.push_back(std::move(layer));
    return *this;
}

std::optional<Router::Match> Router::match(std::string_view raw_path) const {
    auto parts = split_path(raw_path);
    if (!parts) return std::nullopt;
    const Route* best = nullptr;
    std::vector<bool> best_rank;
    std::vector<std::pair<std::string, std::string>> best_params;
    for (const auto& r : routes_) {
        if (r->segments.size() != parts->size()) continue;
        std::vector<bool> rank;  // true where a literal matched: more literals earlier win
        std::vector<std::pair<std::string, std::string>> params;
        bool ok = true;
        for (std::size_t i = 0; ok && i < parts->size(); ++i) {
            const auto& seg = r->segments[i];
            if (seg.is_param) {
                auto value = decode_param((*parts)[i]);
                if (!value) ok = false;
                else params.emplace_back(seg.text, std::move(*value));
            } else {
                ok = seg.text == (*parts)[i];
            }
            rank.push_back(!seg.is_param);
        }
        if (ok && (!best || rank > best_rank)) {
            best = r.get();
            best_rank = std::move(rank);
            best_params = std::move(params);
        }
    }
    if (!best) return std::nullopt;
    return Match{best, std::move(best_params)};
}

boost::asio::awaitable<Reply> Router::dispatch(const AppState& state, Request& request, const Match& match) const {
    auto method = request.http.method();
    auto found = match.route->methods.find(method == http::verb::head ? http::verb::get : method);
    Handler handler = found != match.route->methods.end() ? found->second : Handler(method_not_allowed);
    for (const auto& l : outer_) handler = wrapped(std::move(handler), l);
    Reply reply = co_await guarded(handler, state, request, match.route->pattern);
    if (method == http::verb::head) {
        auto length = reply.body().size();
        reply.body().clear();
        reply.content_length(length);
    }
    co_return reply;
}

}  // namespace quorvane::http
