// A large reply claims its room before its handler builds it: refused, the
// handler never runs and the answer is 503 at once.
#include "http/large_reply.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "http/app_state.hpp"
#include "support/run_async.hpp"

namespace quorvane::http {
namespace {

// A reply room that grants claims up to `room` bytes and keeps what it was asked.
class FixedRoom final : public ReplyRoom {
public:
    explicit FixedRoom(std::size_t room) : room_(room) {}
    bool claim(std::size_t bytes) override {
        asked.push_back(bytes);
        return bytes <= room_;
    }
    std::vector<std::size_t> asked;

private:
    std::size_t room_;
};

struct Admission : ::testing::Test {
    AppState state;
    HttpRequest http{verb::get, "/api/v1/relations?company_id=acme", 11};
    Request request{http, "/api/v1/relations", "company_id=acme", {}};
    int handled = 0;
    std::optional<std::string> estimated_for;

    Handler handler() {
        return [this](const AppState&, Request&) -> boost::asio::awaitable<Reply> {
            ++handled;
            co_return text_reply(status::ok, "built");
        };
    }
    ReplyEstimate estimate(ApiResult<std::size_t> bytes) {
        return by_company([this, bytes](const AppState&, std::string company)
                              -> boost::asio::awaitable<ApiResult<std::size_t>> {
            estimated_for = company;
            co_return bytes;
        });
    }
    Reply run(const Handler& admitted_handler) { return testing::run_async(admitted_handler(state, request)); }
};

TEST_F(Admission, RoomForTheEstimateLetsTheHandlerBuildTheReply) {
    FixedRoom room{1000};
    request.reply_room = &room;
    auto reply = run(admitted(estimate(std::size_t{1000}), handler()));
    EXPECT_EQ(reply.result(), status::ok);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(room.asked, std::vector<std::size_t>{1000});
    EXPECT_EQ(estimated_for, "acme");
}

TEST_F(Admission, NoRoomIsBusyWithoutBuildingTheReply) {
    FixedRoom room{999};
    request.reply_room = &room;
    auto reply = run(admitted(estimate(std::size_t{1000}), handler()));
    EXPECT_EQ(reply.result(), status::service_unavailable);
    EXPECT_EQ(reply.body(), R"({"error_key":"error.server_busy"})");
    EXPECT_EQ(reply[field::retry_after], "1");
    EXPECT_EQ(handled, 0);
}

TEST_F(Admission, AFailedEstimateIsAnsweredAsItsErrorWithoutAClaim) {
    FixedRoom room{1000};
    request.reply_room = &room;
    auto reply = run(admitted(estimate(std::unexpected(internal_error("disk I/O error"))), handler()));
    EXPECT_EQ(reply.result(), status::internal_server_error);
    EXPECT_TRUE(room.asked.empty());
    EXPECT_EQ(handled, 0);
}

TEST_F(Admission, WithoutAListenerOrWithAnUnreadableQueryTheHandlerDecides) {
    // No reply room (a handler called directly): nothing is estimated.
    auto direct = run(admitted(estimate(std::size_t{1000}), handler()));
    EXPECT_EQ(direct.result(), status::ok);
    EXPECT_FALSE(estimated_for);

    // A query the handler will refuse estimates nothing, so it is not held back.
    FixedRoom room{0};
    HttpRequest twice{verb::get, "/api/v1/relations?company_id=a&company_id=b", 11};
    Request refused{twice, "/api/v1/relations", "company_id=a&company_id=b", {}};
    refused.reply_room = &room;
    auto reply = testing::run_async(admitted(estimate(std::size_t{1000}), handler())(state, refused));
    EXPECT_EQ(reply.result(), status::ok);
    EXPECT_EQ(room.asked, std::vector<std::size_t>{0});
    EXPECT_FALSE(estimated_for);
}

}  // namespace
}  // namespace quorvane::http
