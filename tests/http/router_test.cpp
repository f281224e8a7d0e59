#include "http/router.hpp"

#include <gtest/gtest.h>

#include "http/app_state.hpp"
#include "support/run_async.hpp"

namespace quorvane::http {
namespace {

Handler named(std::string name) {
    return [name](const AppState&, Request&) -> boost::asio::awaitable<Reply> { co_return text_reply(http::status::ok, name); };
}

Router table() {
    Router r;
    r.get("/api/v1/catalog", named("list")).post("/api/v1/catalog", named("create"));
    r.post("/api/v1/catalog/import", named("import"));
    r.get("/api/v1/catalog/:id", named("item")).put("/api/v1/catalog/:id", named("update"));
    r.post("/api/v1/invoices/:id/finalize", named("finalize"));
    r.get("/api/v1/dunning/texts/:ordinal/:segment", named("text"));
    return r;
}

TEST(RouterMatch, LiteralSegmentsWinOverParameters) {
    auto r = table();
    struct Case { std::string path; std::string pattern; std::vector<std::pair<std::string, std::string>> params; };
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
    for (const char* path : {"/api/v1/catalog/", "/api/v1/Catalog", "/api/v1/catalog/..", "/api/v1/catalog/a%2Fb",
                             "/api/v1/catalog/a%5Cb", "/api/v1/catalog/%zz", "/api/v1/catalog//", "/api/v1", "",
                             "/api/v1/invoices//finalize"})
        EXPECT_FALSE(r.match(path)) << path;
}

TEST(RouterMerge, JoinsMethodsOfOnePattern) {
    Router a, b;
    a.get("/api/v1/companies", named("list"));
    b.post("/api/v1/companies", named("create"));
    a.merge(std::move(b));
    EXPECT_EQ(a.pattern_count(), 1u);
    EXPECT_EQ(a.match("/api/v1/companies")->route->methods.size(), 2u);
}

// Outer layers reach every route of the finished router, also routes joined after
// the layer was added, and the 405 answers.
TEST(RouterDispatch, OuterLayersWrapEveryRouteAndTheMethodNotAllowedAnswer) {
    Router r;
    r.get("/early", named("early"));
    r.wrap([](const AppState& state, Request& req, const Handler& next) -> boost::asio::awaitable<Reply> {
        Reply reply = co_await next(state, req);
        reply.body() = "[" + reply.body() + "]";
        co_return reply;
    });
    Router later;
    later.get("/late/:id", named("late"));
    r.merge(std::move(later));
    const AppState state;
    struct Case { verb method; std::string path; std::string body; };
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

TEST(RouterMerge, SameMethodTwiceIsAProgramFault) {
    EXPECT_DEATH(
        {
            Router a;
            a.get("/x", named("a")).get("/x", named("b"));
        },
        "method registered twice");
}

}  // namespace
}  // namespace quorvane::http
