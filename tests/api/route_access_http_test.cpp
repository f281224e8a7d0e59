// Who may call each route, tried through the real server on every route of the
// route table. An administrator route called by a user who is no administrator,
// with what an administrator's call succeeds with, is refused 403 and changes no
// row and calls out to nobody; the same call by an administrator then succeeds.
// Every route that needs a session is refused 401 without one, every API-key
// route 401 without a key, and the routes for anybody answer without either.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "route_table.hpp"
#include "support/test_server.hpp"
#include "support/webhook_receiver.hpp"

namespace quorvane::testing {
namespace {

using api::declared_routes;
using api::who_text;
using RouteKey = std::pair<std::string, std::string>;  // method, pattern

// Every row of every table of the database, one line each ("users|'u1'|'admin'|..."), sorted.
std::vector<std::string> all_rows(TestServer& server) {
    const auto tables = server.scalar(
        "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name)");
    std::vector<std::string> rows;
    std::istringstream names(tables);
    for (std::string table; names >> table;) {
        const auto columns = server.scalar(
            R"(SELECT group_concat('quote("' || name || '")', ' || ''|'' || ') FROM pragma_table_info(?1))", {table});
        std::istringstream lines(server.scalar(
            fmt::format("SELECT ifnull(group_concat(?1 || '|' || {}, char(10)), '') FROM \"{}\"", columns, table),
            {table}));
        for (std::string line; std::getline(lines, line);) rows.push_back(std::move(line));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The rows that are gone ("- ") and that are new ("+ "), one a line; "" when none.
std::string changed_rows(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> gone, added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    std::string text;
    for (const auto& row : gone) text += "- " + row + "\n";
    for (const auto& row : added) text += "+ " + row + "\n";
    return text;
}

Method method_of(const std::string& method) {
    if (method == "GET") return Method::get;
    if (method == "POST") return Method::post;
    if (method == "PUT") return Method::put;
    return Method::delete_;
}

// One request to a route: its target, and its JSON body (none when empty).
struct Call {
    std::string target;
    std::string body = {};
};

HttpResult send(TestServer& server, const std::string& method, const Call& call, const Headers& headers) {
    if (call.body.empty()) return server.request(method_of(method), call.target, "", headers);
    return server.send_json(method_of(method), call.target, call.body, headers);
}

// The pattern with every parameter filled in.
std::string sample_target(const std::string& pattern) {
    static const std::regex parameter(":[a-z_]+");
    return std::regex_replace(pattern, parameter, "x");
}

class RouteAccess : public ::testing::Test {
protected:
    void SetUp() override {
        admin_ = session(server_.login());
        ASSERT_EQ(server_.post_json("/api/v1/users", R"({"username":"clerk","password":"password1"})", admin_).status,
                  200);
        clerk_ = session(server_.login("clerk", "password1"));
    }

    // What an administrator route's call needs made first, by the administrator.
    enum class Needs { nothing, user, api_key, integration, webhook_receiver };
    struct AdministratorCall {
        Needs needs;
        std::string body;  // JSON; none when empty
    };

    // The call of every administrator route: its `:id` is what it needs.
    std::map<RouteKey, AdministratorCall> administrator_calls() const {
        using enum Needs;
        return {
            {{"GET", "/api/v1/users"}, {nothing, ""}},
            {{"POST", "/api/v1/users"}, {nothing, R"({"username":"made","password":"password1"})"}},
            {{"PUT", "/api/v1/users/:id"}, {user, R"({"email":"changed@example.nl"})"}},
            {{"DELETE", "/api/v1/users/:id"}, {user, ""}},
            {{"POST", "/api/v1/users/:id/password"}, {user, R"({"password":"password2"})"}},
            {{"POST", "/api/v1/companies"}, {nothing, R"({"name":"Nieuw bedrijf"})"}},
            {{"GET", "/api/v1/api-keys"}, {nothing, ""}},
            {{"POST", "/api/v1/api-keys"}, {nothing, R"({"name":"webshop"})"}},
            {{"DELETE", "/api/v1/api-keys/:id"}, {api_key, ""}},
            {{"POST", "/api/v1/webhooks/test"}, {webhook_receiver, ""}},
            {{"GET", "/api/v1/integrations"}, {nothing, ""}},
            {{"POST", "/api/v1/integrations"}, {nothing, integration_body()}},
            {{"GET", "/api/v1/integrations/catalog"}, {nothing, ""}},
            {{"GET", "/api/v1/integrations/:id"}, {integration, ""}},
            {{"PUT", "/api/v1/integrations/:id"}, {integration, R"({"name":"Andere naam"})"}},
            {{"DELETE", "/api/v1/integrations/:id"}, {integration, ""}},
            {{"POST", "/api/v1/integrations/:id/test"}, {integration, ""}},
            {{"POST", "/api/v1/integrations/:id/sync"}, {integration, ""}},
            {{"GET", "/api/v1/integrations/:id/runs"}, {integration, ""}},
        };
    }

    // The call to `pattern`, with what it needs made.
    Call prepared(const std::string& pattern, const AdministratorCall& call) {
        std::string id;
        switch (call.needs) {
            case Needs::nothing:
                break;
            case Needs::user:
                id = made("/api/v1/users", fmt::format(R"({{"username":"user{}","password":"password1"}})", ++users_));
                break;
            case Needs::api_key:
                id = made("/api/v1/api-keys", R"({"name":"kassa"})");
                break;
            case Needs::integration:
                id = made("/api/v1/integrations", integration_body());
                break;
            case Needs::webhook_receiver: {
                const auto saved =
                    server_.send_json(Method::put, "/api/v1/branding",
                                      nlohmann::json{{"webhook_url", provider_.url("/hook")}}.dump(), admin_);
                EXPECT_EQ(saved.status, 200) << saved.body;
                break;
            }
        }
        return {std::regex_replace(pattern, std::regex(":id"), id), call.body};
    }

    // The id in the reply to an administrator's call that makes something.
    std::string made(const std::string& target, const std::string& body) {
        const auto res = server_.post_json(target, body, admin_);
        EXPECT_EQ(res.status, 200) << target << " " << res.body;
        return res.status == 200 ? res.json().at("id").get<std::string>() : std::string();
    }
    // A payment connector whose provider is the local fake.
    std::string integration_body() const {
        return fmt::format(R"({{"provider":"mollie","name":"Betalingen","config":{{"api_base":"{}"}},)"
                           R"("credentials":{{"api_key":"test_key"}}}})",
                           provider_.url(""));
    }

    TestServer server_;
    Headers admin_, clerk_;
    int users_ = 0;
    // The payment provider and the webhook receiver: an empty page of payments
    // answers a connection test and a synchronisation, and any 2xx a ping.
    WebhookReceiver provider_{ReceiverScript{.statuses = {200},
                                             .reply_body = R"({"count":0,"_embedded":{"payments":[]},)"
                                                           R"("_links":{"next":null}})",
                                             .reply_headers = {{"Content-Type", "application/hal+json"}}}};
};

TEST_F(RouteAccess, AdministratorRoutesRefuseOtherUsersBeforeTheyChangeAnything) {
    auto calls = administrator_calls();
    std::set<RouteKey> tried;
    for (const auto& [method, pattern, caller] : declared_routes()) {
        const auto call_for = calls.find({method, pattern});
        if (caller != http::Caller::administrator && call_for == calls.end()) continue;
        SCOPED_TRACE(method + " " + pattern);
        tried.insert({method, pattern});
        EXPECT_EQ(who_text(caller), "administrator") << "a route this test calls as an administrator's";
        if (call_for == calls.end()) {
            ADD_FAILURE() << "an administrator route that this test has no call for";
            continue;
        }
        const Call call = prepared(pattern, call_for->second);
        const auto rows_before = all_rows(server_);
        const auto sent_before = provider_.received().size();

        const auto refused = send(server_, method, call, clerk_);
        EXPECT_EQ(refused.status, 403) << refused.body;
        EXPECT_EQ(refused.body, R"({"error_key":"error.forbidden"})");
        EXPECT_EQ(changed_rows(rows_before, all_rows(server_)), "");
        EXPECT_EQ(provider_.received().size(), sent_before) << "a call went out";

        const auto accepted = send(server_, method, call, admin_);
        EXPECT_EQ(accepted.status, 200) << accepted.body;
    }
    for (const auto& [key, call] : calls)
        EXPECT_TRUE(tried.contains(key)) << key.first << " " << key.second << " is no route";
}

TEST_F(RouteAccess, RoutesThatNeedASessionOrAKeyRefuseRequestsWithout) {
    const auto rows_before = all_rows(server_);
    std::set<RouteKey> open;
    for (const auto& [method, pattern, caller] : declared_routes()) {
        SCOPED_TRACE(method + " " + pattern);
        if (caller == http::Caller::none) open.insert({method, pattern});
        EXPECT_EQ(caller == http::Caller::api_key, pattern.starts_with("/api/v1/integration/")) << who_text(caller);
        const Call call{sample_target(pattern), method == "POST" || method == "PUT" ? "{}" : ""};
        const auto res = send(server_, method, call, {});
        switch (caller) {
            case http::Caller::none:
                EXPECT_NE(res.status, 401) << res.body;
                break;
            case http::Caller::session:
            case http::Caller::administrator:
                EXPECT_EQ(res.status, 401);
                EXPECT_EQ(res.body, R"({"error_key":"error.unauthorized"})");
                break;
            case http::Caller::api_key:
                EXPECT_EQ(res.status, 401);
                EXPECT_EQ(res.body, R"({"error_key":"error.integration.unauthorized"})");
                break;
        }
    }
    EXPECT_EQ(changed_rows(rows_before, all_rows(server_)), "");
    // Open to anybody: the health check, logging in and the mode query, nothing else.
    const std::set<RouteKey> expected_open{
        {"GET", "/api/v1/health"}, {"POST", "/api/v1/auth/login"}, {"GET", "/api/v1/auth/mode"}};
    EXPECT_EQ(open, expected_open);
}

}  // namespace
}  // namespace quorvane::testing
