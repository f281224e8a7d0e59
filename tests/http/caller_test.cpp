// Who may call a route, from its entry to its handler: the router hands each
// method's caller to the request (and decides what a 405 answer needs), and on
// an administrator route the adapters read the input first, then admit the
// caller, then run the handler.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "http/router.hpp"
#include "support/run_async.hpp"

namespace quorvane::http {
namespace {

// The text is captured by copy and lives in the lambda, not in the coroutine's frame, so the
// handler has to outlive the awaitable it returns.
Handler replying(std::string text) {
    return
        [text](const AppState&, Request&) -> boost::asio::awaitable<Reply> { co_return text_reply(status::ok, text); };
}

// Matches the target, builds the Request from the match and runs the dispatch to its end. No match
// fails the test and answers 404, so the empty match is never read.
Reply dispatched(const Router& router, const AppState& state, HttpRequest& http,
                 const std::optional<SessionUser>& user) {
    const std::string path(http.target());
    auto match = router.match(path);
    EXPECT_TRUE(match) << path;
    if (!match) return empty_reply(status::not_found);
    Request request{http, path, "", match->params};
    request.user = user;
    return quorvane::testing::run_async(router.dispatch(state, request, *match));
}

// A 405 has no method of its own to take a caller from. PATCH /mixed is answered for a session
// since GET there needs one, while DELETE /open and GET /keyed need none: an API key route asks
// for no session.
TEST(RouterCaller, EachMethodCarriesItsOwnAndA405NeedsASessionWhenAnyMethodDoes) {
    Router router;
    router.get("/mixed", Caller::session, replying("list")).post("/mixed", Caller::administrator, replying("make"));
    router.get("/open", Caller::none, replying("open"));
    router.post("/keyed", Caller::api_key, replying("push"));
    std::optional<Caller> seen;
    // Notes the caller before going on to the next handler. The layer also runs around the 405
    // answers, so each case below leaves a value.
    router.wrap([&seen](const AppState& state, Request& req, const Handler& next) -> boost::asio::awaitable<Reply> {
        seen = req.caller;
        co_return co_await next(state, req);
    });
    const AppState state;
    struct Case {
        verb method;
        const char* path;
        Caller caller;
        unsigned status;
    };
    // HEAD /mixed has no entry of its own and takes GET's caller and its 200. POST /mixed answers
    // 200 without a user, because the router only hands the caller on; these handlers have no
    // adapter that would admit or refuse.
    const Case cases[] = {
        {verb::get, "/mixed", Caller::session, 200},  {verb::post, "/mixed", Caller::administrator, 200},
        {verb::head, "/mixed", Caller::session, 200}, {verb::patch, "/mixed", Caller::session, 405},
        {verb::get, "/open", Caller::none, 200},      {verb::delete_, "/open", Caller::none, 405},
        {verb::post, "/keyed", Caller::api_key, 200}, {verb::get, "/keyed", Caller::none, 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(to_string(c.method)) + " " + c.path);
        seen.reset();
        HttpRequest http{c.method, c.path, 11};
        const Reply reply = dispatched(router, state, http, std::nullopt);
        EXPECT_EQ(reply.result_int(), c.status);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(*seen, c.caller);
    }
}

// A value-initialised Caller is refused when the route is added, before there is a request. The
// router is built inside the statement that has to die.
TEST(RouterCaller, ARouteWithoutOneIsAProgramFault) {
    EXPECT_DEATH(
        {
            Router router;
            router.get("/x", Caller{}, replying("x"));
        },
        "route without a caller");
}

TEST(AdministratorRoute, ReadsTheBodyThenAdmitsTheCallerThenRunsTheHandler) {
    int handled = 0;
    const auto make = [&handled](const AppState&, Request&, nlohmann::json) -> boost::asio::awaitable<Reply> {
        ++handled;
        co_return text_reply(status::ok, "made");
    };
    Router router;
    router.post("/users", Caller::administrator, with_body<nlohmann::json>(make));
    router.post("/notes", Caller::session, with_body<nlohmann::json>(make));
    const SessionUser admin{"u1", "admin", true};
    const SessionUser clerk{"u2", "clerk", false};
    struct Case {
        const char* what;
        const char* path;
        std::optional<SessionUser> user;
        bool single_user;
        const char* body;
        unsigned status;
        const char* reply;  // nullptr: not compared (a body refusal's text)
    };
    // The first two cases fix the order: the clerk's "{" gives 400 and not 403, so the body was
    // read before the caller was judged. Without a user, single-user mode admits with 200;
    // otherwise the answer is 401.
    const Case cases[] = {
        {"a clerk's body that is no JSON is refused first", "/users", clerk, false, "{", 400, nullptr},
        {"a clerk with a good body", "/users", clerk, false, "{}", 403, R"({"error_key":"error.forbidden"})"},
        {"an administrator", "/users", admin, false, "{}", 200, "made"},
        {"nobody in single-user mode", "/users", std::nullopt, true, "{}", 200, "made"},
        {"nobody without the session check", "/users", std::nullopt, false, "{}", 401,
         R"({"error_key":"error.auth_failed"})"},
        {"a clerk on a session route", "/notes", clerk, false, "{}", 200, "made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        handled = 0;
        AppState state;
        state.single_user = c.single_user;
        HttpRequest http{verb::post, c.path, 11};
        http.set(field::content_type, "application/json");
        http.body() = c.body;
        const Reply reply = dispatched(router, state, http, c.user);
        EXPECT_EQ(reply.result_int(), c.status);
        if (c.reply) {
            EXPECT_EQ(reply.body(), c.reply);
        }
        // The status alone would not show that a refused call never reached the handler; the count
        // does.
        EXPECT_EQ(handled, c.status == 200 ? 1 : 0);
    }
}

}  // namespace
}  // namespace quorvane::http
