// The server program under a limit on open descriptors of its own: it raises its
// soft limit to the hard one, keeps its connection cap within what the limit
// leaves (and says so in its log), and when descriptors still run out (taken by
// what it inherited) it cuts the waiting connection silent longest, as at the
// cap. Filled with idle connections beyond what the limit allows, it still
// answers new clients. The program runs in a process of its own, so that the
// limits and descriptors of this one stay as they are.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "raw_connection.hpp"
#include "server_program.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// UndefinedBehaviorSanitizer tests that an object's memory reads, before it checks
// the object's type, through a pipe: with every descriptor taken it cannot open
// one, and reports a sound object as of the wrong type.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool descriptors_needed_by_sanitizers = true;
#else
constexpr bool descriptors_needed_by_sanitizers = false;
#endif

TEST(DescriptorLimit, NewClientsAreAnsweredWhenIdleConnectionsGoBeyondWhatTheLimitAllows) {
    struct Case {
        const char* name;
        Launch launch;
        std::size_t idle;  // connections opened that send nothing
        bool runs_out;     // of descriptors, before its cap
    };
    const Case cases[] = {
        {"soft and hard limit 256", {256, 256}, 300, false},
        {"soft limit 256 under a hard limit of 512", {256, 512}, 600, false},
        {"200 of 256 descriptors held by what it inherited", {256, 256, 200}, 100, true},
    };
    const std::regex cap_line{R"(connection cap (\d+) instead of 2048: the limit of (\d+) open descriptors)"};
    std::vector<std::string> skipped;
    for (const auto& c : cases) {
        if (c.runs_out && descriptors_needed_by_sanitizers) {
            skipped.emplace_back(c.name);
            continue;
        }
        SCOPED_TRACE(c.name);
        ServerProgram server{c.launch};
        ASSERT_NE(server.port(), 0) << server.log();
        std::smatch cap;
        const auto started = server.log();
        ASSERT_TRUE(std::regex_search(started, cap, cap_line)) << started;
        EXPECT_EQ(std::stoul(cap[2]), c.launch.hard) << "the soft limit was raised to the hard one";
        EXPECT_LT(std::stoul(cap[1]), c.idle);

        std::vector<std::unique_ptr<RawConnection>> idle;
        for (std::size_t i = 0; i < c.idle; ++i) idle.push_back(std::make_unique<RawConnection>(server.port()));
        for (int i = 0; i < 3; ++i) {
            RawConnection fresh{server.port()};
            ASSERT_TRUE(fresh.send("GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n"));
            const auto reply = fresh.read_until("}", 20s);
            if (status_line(reply) != "HTTP/1.1 200 OK") {
                ADD_FAILURE() << "new client " << i << " was not answered: " << reply << "\n" << server.log();
                break;
            }
        }
        const auto log = server.log();
        EXPECT_EQ(log.find("accept error"), std::string::npos) << log;
        EXPECT_EQ(log.find("no descriptor for a new connection") != std::string::npos, c.runs_out) << log;
    }
    if (!skipped.empty())
        GTEST_SKIP() << "under the sanitizers, which need descriptors of their own: " << fmt::format("{}", fmt::join(skipped, ", "));
}

}  // namespace
}  // namespace quorvane::testing
