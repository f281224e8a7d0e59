#pragma once
// The server's route table as the tests of this folder read it: every route
// with who may call it, in the table's order, and the text the who column of
// docs/api.md gives each caller.
#include <string>
#include <vector>

#include "api/api_router.hpp"

namespace quorvane::api {

struct DeclaredRoute {
    std::string method;   // "GET", "POST", "PUT", "DELETE"
    std::string pattern;  // "/api/v1/users/:id"
    http::Caller caller;
};

inline std::vector<DeclaredRoute> declared_routes() {
    std::vector<DeclaredRoute> routes;
    const auto router = api::router();
    for (const auto& route : router.routes())
        for (const auto& [verb, method] : route->methods)
            routes.push_back({std::string(boost::beast::http::to_string(verb)), route->pattern, method.caller});
    return routes;
}

inline std::string who_text(http::Caller caller) {
    switch (caller) {
        case http::Caller::none:
            return "none";
        case http::Caller::session:
            return "session";
        case http::Caller::administrator:
            return "administrator";
        case http::Caller::api_key:
            return "API key";
    }
    return "caller " + std::to_string(static_cast<int>(caller));
}

}  // namespace quorvane::api
