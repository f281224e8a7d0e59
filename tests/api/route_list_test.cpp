// The route list of docs/api.md against the route table the server builds: every
// route of the table is listed once, nothing else is, and the who column says what
// the session check lets through.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "access/session_check.hpp"
#include "api/api_router.hpp"
#include "api_page.hpp"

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
    const auto router = api::router();
    for (const auto& route : router.routes())
        for (const auto& [verb, handler] : route->methods)
            routes.insert({std::string(boost::beast::http::to_string(verb)), route->pattern});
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

// "none" and "API key" are the paths the session check lets through; the API-key
// check guards the integration paths. Which routes need an administrator is
// their handlers' own check, which the table cannot show.
TEST(ApiRouteList, WhoMayCallMatchesTheSessionCheck) {
    const std::set<std::string> kinds{"none", "session", "administrator", "API key"};
    for (const auto& r : listed_routes()) {
        SCOPED_TRACE(api_page + ":" + std::to_string(r.line) + ": " + r.method + " " + r.path);
        ASSERT_TRUE(kinds.contains(r.who)) << "who: " << r.who;
        const bool open = r.who == "none" || r.who == "API key";
        EXPECT_EQ(access::passes_without_session(r.path), open) << "who: " << r.who;
        EXPECT_EQ(r.path.starts_with("/api/v1/integration/"), r.who == "API key") << "who: " << r.who;
    }
}

}  // namespace
}  // namespace quorvane::api
