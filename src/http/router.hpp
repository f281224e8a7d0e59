#pragma once
// Path router: literal segments and ":name" parameters, one handler per method,
// each with who may call it (http/caller.hpp), routers merged by pattern, layers
// around the routes.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace quorvane::http {

class Router {
public:
    // A route: its method, its pattern, who may call it and its handler.
    Router& route(http::verb method, std::string_view pattern, Caller caller, Handler handler);
    Router& get(std::string_view pattern, Caller caller, Handler handler) {
        return route(http::verb::get, pattern, caller, std::move(handler));
    }
    Router& post(std::string_view pattern, Caller caller, Handler handler) {
        return route(http::verb::post, pattern, caller, std::move(handler));
    }
    Router& put(std::string_view pattern, Caller caller, Handler handler) {
        return route(http::verb::put, pattern, caller, std::move(handler));
    }
    Router& del(std::string_view pattern, Caller caller, Handler handler) {
        return route(http::verb::delete_, pattern, caller, std::move(handler));
    }

    // Joins another router's routes; a pattern both have gets the methods of both.
    Router& merge(Router other);
    // Wraps every route of the finished router, its method-not-allowed answers included.
    Router& wrap(Layer layer);

    struct Match {
        const struct Route* route;
        std::vector<std::pair<std::string, std::string>> params;
    };
    // Finds the route for a raw path; literal segments win over parameters.
    std::optional<Match> match(std::string_view raw_path) const;

    // Runs a matched request: the outer layers, then the method's handler or 405;
    // `request.caller` says who may call what runs.
    boost::asio::awaitable<Reply> dispatch(const AppState& state, Request& request, const Match& match) const;

    std::size_t pattern_count() const { return routes_.size(); }
    // Every route, in the order its pattern was first added: to list the table.
    const std::vector<std::unique_ptr<struct Route>>& routes() const { return routes_; }

private:
    // Puts the outer layers around every handler of `route` (and its 405 answer).
    void build(struct Route& route) const;
    void build_all();

    std::vector<std::unique_ptr<struct Route>> routes_;
    // Patterns without parameters, looked up by the raw path before any scan.
    std::map<std::string, const struct Route*, std::less<>> literal_;
    std::vector<Layer> outer_;
};

struct Segment {
    std::string text;
    bool is_param = false;
};

struct RouteMethod {
    Caller caller;
    Handler handler;
};

struct Route {
    std::string pattern;
    std::vector<Segment> segments;
    std::map<http::verb, RouteMethod> methods;
    // The same handlers inside the router's outer layers, built when the router
    // changes, so that a request only looks its handler up.
    std::map<http::verb, RouteMethod> layered;
    // The 405 answer to any other method: it needs a session when one of the
    // route's methods does, and nothing otherwise.
    RouteMethod layered_not_allowed;
};

// Splits a raw path into its segments ("/a/b" -> {"a","b"}); the leading "/" is required.
std::optional<std::vector<std::string_view>> split_path(std::string_view raw_path);

}  // namespace quorvane::http
