/*
 * Checks how the router finds a route, joins routers, dispatches and logs. A match picks the route
 * by the path's segments and yields decoded parameters; the tests build a Request from them, and
 * dispatch then chooses the method's handler inside the outer layers. Errors returned by a handler
 * become replies through the answer adapter, and a 500 leaves an ERROR line unless its error is
 * marked as already logged. Registering a method twice on one pattern ends the process.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

#include "http/app_state.hpp"
#include "http/extract.hpp"
#include "support/log_capture.hpp"
#include "support/run_async.hpp"

namespace quorvane::http {
namespace {

Handler named(std::string name) {
    return [name](const AppState&, Request&) -> boost::asio::awaitable<Reply> { co_return text_reply(http::status::ok, name); };
}

// Holds a literal /catalog/import beside the parameter /catalog/:id, and patterns with a parameter
// in the middle or two at the end, so that the match tests have paths that fit more than one
// shape.
Router table() {
    Router r;
    r.get("/api/v1/catalog", Caller::session, named("list")).post("/api/v1/catalog", Caller::session, named("create"));
    r.post("/api/v1/catalog/import", Caller::session, named("import"));
    r.get("/api/v1/catalog/:id", Caller::session, named("item"))
        .put("/api/v1/catalog/:id", Caller::session, named("update"));
    r.post("/api/v1/invoices/:id/finalize", Caller::session, named("finalize"));
    r.get("/api/v1/dunning/texts/:ordinal/:segment", Caller::session, named("text"));
    return r;
}

TEST(RouterMatch, LiteralSegmentsWinOverParameters) {
    auto r = table();
    struct Case { std::string path; std::string pattern; std::vector<std::pair<std::string, std::string>> params; };
    // /catalog/import also fits /catalog/:id, where id would be "import"; the literal wins.
    // Parameters come out percent-decoded: a%20b gives "a b".
    const Case cases[] = {
        {"/api/v1/catalog/import", "/api/v1/catalog/import", {}},
        {"/api/v1/catalog/ART-1", "/api/v1/catalog/:id", {{"id", "ART-1"}}},
        {"/api/v1/catalog/a%20b", "/api/v1/catalog/:id", {{"id", "a b"}}},
        {"/api/v1/invoices/x/finalize", "/api/v1/invoices/:id/finalize", {{"id", "x"}}},
        {"/api/v1/dunning/texts/2/zakelijk", "/api/v1/dunning/texts/:ordinal/:segment",
         {{"ordinal", "2"}, {"segment", "zakelijk"}}},
    };
    for (const auto& c : cases) {
        auto m = r.match(c.path);
        ASSERT_TRUE(m) << c.path;
        EXPECT_EQ(m->route->pattern, c.pattern) << c.path;
        EXPECT_EQ(m->params, c.params) << c.path;
    }
}

TEST(RouterMatch, UnknownShapesFallThrough) {
    auto r = table();
    // Segments compare with case, and an empty one matches no parameter, so a trailing or doubled
    // slash fails. Decoding can refuse too: %zz is no hex, and %2F or %5C would put a slash or
    // backslash inside a parameter. A ".." is refused as well, though by shape it would fit :id.
    for (const char* path : {"/api/v1/catalog/", "/api/v1/Catalog", "/api/v1/catalog/..", "/api/v1/catalog/a%2Fb",
                             "/api/v1/catalog/a%5Cb", "/api/v1/catalog/%zz", "/api/v1/catalog//", "/api/v1", "",
                             "/api/v1/invoices//finalize"})
        EXPECT_FALSE(r.match(path)) << path;
}

TEST(RouterMerge, JoinsMethodsOfOnePattern) {
    Router a, b;
    a.get("/api/v1/companies", Caller::session, named("list"));
    b.post("/api/v1/companies", Caller::session, named("create"));
    a.merge(std::move(b));
    // Both routers had the same pattern; the merge keeps one entry with GET and POST, so a match
    // finds either method.
    EXPECT_EQ(a.pattern_count(), 1u);
    EXPECT_EQ(a.match("/api/v1/companies")->route->methods.size(), 2u);
}

// Outer layers reach every route of the finished router, also routes joined after
// the layer was added, and the 405 answers.
TEST(RouterDispatch, OuterLayersWrapEveryRouteAndTheMethodNotAllowedAnswer) {
    Router r;
    r.get("/early", Caller::session, named("early"));
    r.wrap([](const AppState& state, Request& req, const Handler& next) -> boost::asio::awaitable<Reply> {
        Reply reply = co_await next(state, req);
        reply.body() = "[" + reply.body() + "]";
        co_return reply;
    });
    Router later;
    later.get("/late/:id", Caller::session, named("late"));
    r.merge(std::move(later));
    const AppState state;
    struct Case { verb method; std::string path; std::string body; };
    // The last case has a pattern but no POST: the 405 has an empty body, and the layer turns it
    // into "[]".
    const Case cases[] = {
        {verb::get, "/early", "[early]"}, {verb::get, "/late/x", "[late]"}, {verb::post, "/late/x", "[]"}};
    for (const auto& c : cases) {
        HttpRequest http{c.method, c.path, 11};
        auto match = r.match(c.path);
        ASSERT_TRUE(match) << c.path;
        Request req{http, c.path, "", match->params};
        const Reply reply = quorvane::testing::run_async(r.dispatch(state, req, *match));
        EXPECT_EQ(reply.body(), c.body) << c.path;
    }
}

// Counts matches that do not overlap. The needle must not be empty, or the search would never move
// forward.
std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

Handler failing_with(ApiError error) {
    return answer([error](const AppState&, Request&) -> boost::asio::awaitable<ApiResult<Reply>> {
        co_return std::unexpected(error);
    });
}

// A 500 says "error.internal" to the client; the log is the only place that
// tells why, so every one leaves exactly one ERROR line naming the route.
TEST(RouterFailureLog, EveryInternalFailureLeavesOneErrorLine) {
    const storage::StorageError disk_full{storage::StorageError::Kind::other, "database or disk is full", 13};
    Router r;
    r.post("/api/v1/relations/:id", Caller::session, failing_with(disk_full));
    r.put("/api/v1/relations/:id", Caller::session, failing_with(internal_error("open amount out of range")));
    // Replies with a 500 itself, without returning an ApiError; its line still has to give a
    // reason.
    r.get("/api/v1/relations/:id", Caller::session,
          answer([](const AppState&, Request&) -> boost::asio::awaitable<Reply> { co_return http_error_response(); }));
    // Not wrapped in answer, and with no co_return it is no coroutine: it throws during the call
    // itself, before an awaitable exists. The dispatch has to turn that into a 500 as well.
    r.del("/api/v1/relations/:id", Caller::session,
          [](const AppState&, Request&) -> boost::asio::awaitable<Reply> { throw std::runtime_error("lost its way"); });
    const AppState state;
    struct Case {
        verb method;
        std::string line;
    };
    // The lines name the route by its pattern, with :id, and not by the requested R1. A thrown
    // exception has its own wording, "handler of ... failed".
    const Case cases[] = {
        {verb::post, "ERROR quorvane_api: POST /api/v1/relations/:id answered 500: Storage error: database or disk is full\n"},
        {verb::put, "ERROR quorvane_api: PUT /api/v1/relations/:id answered 500: open amount out of range\n"},
        {verb::get, "ERROR quorvane_api: GET /api/v1/relations/:id answered 500: failed to parse header value\n"},
        {verb::delete_, "ERROR quorvane_api: handler of DELETE /api/v1/relations/:id failed: lost its way\n"},
    };
    for (const auto& c : cases) {
        quorvane::testing::LogCapture log;
        HttpRequest http{c.method, "/api/v1/relations/R1", 11};
        auto match = r.match("/api/v1/relations/R1");
        Request req{http, "/api/v1/relations/R1", "", match->params};
        const Reply reply = quorvane::testing::run_async(r.dispatch(state, req, *match));
        EXPECT_EQ(reply.result(), status::internal_server_error);
        const auto text = log.text();
        EXPECT_EQ(count_of(text, "ERROR"), 1u) << text;
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
}

TEST(RouterFailureLog, RefusalsAndFailuresLoggedElsewhereAddNoErrorLine) {
    const storage::StorageError locked{storage::StorageError::Kind::busy, "database is locked", 5};
    Router r;
    r.get("/a/:id", Caller::session, failing_with(not_found("Invoice", "INV-1")));
    r.post("/a/:id", Caller::session, failing_with(validation_error("error.delivery.failed")));
    r.put("/a/:id", Caller::session, failing_with(access_denied("error.access.admin_only")));
    // Still a 500 to the client, but marked as logged, so a second ERROR line for the same failure
    // is left out.
    r.del("/a/:id", Caller::session, failing_with(already_logged(storage_error(locked))));
    const AppState state;
    const std::pair<verb, int> cases[] = {{verb::get, 404}, {verb::post, 400}, {verb::put, 403}, {verb::delete_, 500}};
    for (const auto& [method, status] : cases) {
        quorvane::testing::LogCapture log;
        HttpRequest http{method, "/a/x", 11};
        auto match = r.match("/a/x");
        Request req{http, "/a/x", "", match->params};
        const Reply reply = quorvane::testing::run_async(r.dispatch(state, req, *match));
        EXPECT_EQ(reply.result_int(), status);
        EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
    }
}

// The second get for /x dies at registration, so one handler cannot take the place of another
// unnoticed.
TEST(RouterMerge, SameMethodTwiceIsAProgramFault) {
    EXPECT_DEATH(
        {
            Router a;
            a.get("/x", Caller::session, named("a")).get("/x", Caller::session, named("b"));
        },
        "method registered twice");
}

}  // namespace
}  // namespace quorvane::http
