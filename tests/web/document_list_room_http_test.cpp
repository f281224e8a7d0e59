// GET /api/v1/invoices over a company of thousands of documents, on a listener
// whose reply budget holds one whole list at most: a filtered list holds room
// for what its filter picks, not for the whole company, so it is answered while
// a slow reader holds the budget.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eventually.hpp"
#include "raw_connection.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

// A reply of 4 KiB or more is large; 64 KiB of large replies may be in flight.
void one_list_budget(web::StartupConfig& config) {
    config.single_user = true;
    config.limits.large_reply = 4 * 1024;
    config.limits.reply_budget = 64 * 1024;
}

class DocumentListRoomTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new TestServer(one_list_budget);
        server_->exec("INSERT INTO relations (company_id, id, name) VALUES ('shop', 'R1', 'Klant')");
        // 8,000 invoices of one line each (megabytes as a whole), two of them
        // credit notes and one of those paid.
        std::string documents;
        std::string lines;
        for (int i = 0; i < 8000; ++i) {
            const char* kind = i == 10 || i == 20 ? "credit_note" : "invoice";
            const char* status = i == 20 ? "paid" : "sent";
            documents += fmt::format(
                "{}('shop', 'd{:04}', 'N{:04}', 'R1', '2026-03-01', '{}', '{}', "
                "'2026-03-01 {:02}:{:02}:{:02}')",
                i ? ", " : "", i, i, kind, status, i / 3600, i / 60 % 60, i % 60);
            lines += fmt::format("{}('shop', 'd{:04}', 1, 'Werk', '1', '10.00')", i ? ", " : "", i);
        }
        server_->exec(
            "INSERT INTO invoices (company_id, id, number, relation_id, issue_date, kind, status, "
            "created_at) VALUES " +
            documents);
        server_->exec(
            "INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, "
            "unit_price) VALUES " +
            lines);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static std::vector<std::string> ids(const HttpResult& res) {
        const auto reply = res.json();
        std::vector<std::string> out;
        for (const auto& item : reply.at("items")) out.push_back(item.at("invoice").at("id").get<std::string>());
        return out;
    }

    static TestServer* server_;
};

TestServer* DocumentListRoomTest::server_ = nullptr;

TEST_F(DocumentListRoomTest, AFilteredListHoldsRoomForWhatItSendsNotForTheCompany) {
    using namespace std::chrono_literals;
    // A reader that takes nothing holds the room of the whole list.
    RawConnection slow{server_->port(), 4096};
    slow.send("GET /api/v1/invoices?company_id=shop HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(status_line(slow.read_until("\r\n", 60s)), "HTTP/1.1 200 OK");
    EXPECT_EQ(server_->get("/api/v1/invoices?company_id=shop").status, 200) << "the whole list goes on in a file";

    struct Case {
        std::string query;
        std::vector<std::string> listed;
    };
    const std::vector<Case> cases = {
        {"kind=credit_note", {"d0020", "d0010"}},
        {"status=paid", {"d0020"}},
        {"kind=credit_note&status=sent", {"d0010"}},
        {"status=overdue", {}},
    };
    for (const auto& c : cases) {
        const auto res = server_->get("/api/v1/invoices?company_id=shop&" + c.query);
        ASSERT_EQ(res.status, 200) << c.query << ": " << res.body;
        EXPECT_EQ(ids(res), c.listed) << c.query;
    }

    slow.set_receive_buffer(4 * 1024 * 1024);
    EXPECT_TRUE(slow.read_until("]}", 60s).ends_with("]}"));
    EXPECT_TRUE(eventually([] { return server_->reply_bytes_in_flight() == 0; }));
}

}  // namespace
}  // namespace quorvane::testing
