// The route list of docs/api.md against the route table the server builds: every
// route of the table is listed once, nothing else is, and the who column says
// who the route's entry lets call it.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api/api_router.hpp"
#include "api_page.hpp"
#include "route_table.hpp"

namespace quorvane::api {
namespace {

// One row of a route table in the page: | METHOD | `path` | who | what it does |
struct ListedRoute {
    std::string method;
    std::string path;
    std::string who;
    int line = 0;
};

std::vector<ListedRoute> listed_routes() {
    static const std::regex row(R"(^\| (GET|POST|PUT|DELETE) \| `([^`]+)` \| ([^|]+?) \| .+ \|$)");
    std::vector<ListedRoute> routes;
    for (const auto& r : page_rows(row)) routes.push_back({r.groups[0], r.groups[1], r.groups[2], r.line});
    return routes;
}

using RouteKey = std::pair<std::string, std::string>;  // method, path

std::set<RouteKey> table_routes() {
    std::set<RouteKey> routes;
    for (const auto& route : declared_routes()) routes.insert({route.method, route.pattern});
    return routes;
}

TEST(ApiRouteList, ListsEveryRouteOfTheTableOnce) {
    const auto rows = listed_routes();
    ASSERT_FALSE(rows.empty()) << "no route rows read from " << api_page;
    std::map<RouteKey, int> listed;
    for (const auto& r : rows) {
        const auto [it, fresh] = listed.emplace(RouteKey{r.method, r.path}, r.line);
        EXPECT_TRUE(fresh) << api_page << ":" << r.line << ": " << r.method << " " << r.path << " is listed on line "
                           << it->second << " already";
    }
    const auto table = table_routes();
    for (const auto& [method, path] : table)
        EXPECT_TRUE(listed.contains({method, path})) << method << " " << path << " is a route but not in " << api_page;
    for (const auto& [key, line] : listed)
        EXPECT_TRUE(table.contains(key)) << api_page << ":" << line << ": " << key.first << " " << key.second
                                         << " is listed but no route";
}

TEST(ApiRouteList, WhoMayCallIsWhatTheRouteDeclares) {
    std::map<RouteKey, http::Caller> declared;
    for (const auto& route : declared_routes()) declared.emplace(RouteKey{route.method, route.pattern}, route.caller);
    const std::set<std::string> kinds{"none", "session", "administrator", "API key"};
    for (const auto& r : listed_routes()) {
        SCOPED_TRACE(api_page + ":" + std::to_string(r.line) + ": " + r.method + " " + r.path);
        EXPECT_TRUE(kinds.contains(r.who)) << "who: " << r.who;
        const auto found = declared.find({r.method, r.path});
        if (found == declared.end()) continue;  // the test above names it
        EXPECT_EQ(who_text(found->second), r.who);
    }
}

// Only a matched route is held to a caller; a path that is spelled otherwise than
// a route's (encoded, dotted, a slash added) matches none and goes to the static
// files, so no spelling reaches a route under the caller of another.
TEST(ApiRouteList, APathSpelledOtherwiseMatchesNoRoute) {
    const auto router = api::router();
    for (const char* path : {"/api/v1", "/api/v1/health/", "/api/v1/auth/login/", "/api/v1/integration",
                             "/api/v1/integration/", "/api/v1/%69ntegration/sales", "/api/v1/./integration/sales",
                             "/api/v1/integration/./sales", "/api/v1/Users", "/api/v1/users/"})
        EXPECT_FALSE(router.match(path)) << path;
}

}  // namespace
}  // namespace quorvane::api
