// The replies of the views over a company's whole history (dashboard, reports,
// exports, open items, overdue list, bank entries, the document list), compared
// byte for byte with the replies recorded beside this file: status, content type
// and body. The company is seeded the same on every run; the binary runs with the
// clock set to a fixed day (see CMakeLists.txt), so that overdue days, this year
// and this quarter do not move.
//
// QUORVANE_RECORD=1 writes the replies anew instead of comparing them:
//
//   QUORVANE_RECORD=1 ctest --test-dir build -R RecordedReplies
//
// A reply longer than `whole_limit` is recorded by its length, its SHA-256, the
// SHA-256 of each block of `block_length` bytes and its first `head_length` bytes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.hpp"
#include "history_company.hpp"
#include "support/case_names.hpp"
#include "support/outside_files.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

// A body of exactly 262144 bytes is still recorded whole. One byte more and it is digested: blocks
// start at 0, 65536, 131072, 196608 and 262144, so the fifth hash covers a single byte. Changing
// any of these three lengths changes the recorded form of long replies, which then have to be
// recorded again.
constexpr std::size_t whole_limit = 256 * 1024;
constexpr std::size_t head_length = 4096;
constexpr std::size_t block_length = 64 * 1024;

// Built from the source directory and not the working directory, so a recording run writes beside
// this file wherever the binary is started.
const std::filesystem::path recorded_dir =
    std::filesystem::path(QUORVANE_SOURCE_DIR) / "tests/reports/recorded/replies";

// Just the exact text "1" switches recording on; "0", "true" or an unset variable leave the
// comparison in place. The null check has to come first, because a string_view must not be built
// from a null pointer.
bool recording() {
    const char* record = std::getenv("QUORVANE_RECORD");
    return record && std::string_view(record) == "1";
}

std::string sha256_hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // The buffer has room for the largest digest OpenSSL knows, so the loop below must stop at
    // `length`, which is 32 for SHA-256 and gives 64 hex digits. The format pads each byte to two
    // digits, so a byte of 10 becomes "0a".
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// What is recorded of a reply.
std::string recorded_form(const HttpResult& res) {
    std::string out = fmt::format("status: {}\ncontent-type: {}\n", res.status, res.header("content-type"));
    // The line is written just when the header has a value, so a view that gains or loses its
    // download name also differs from its record.
    if (const auto disposition = res.header("content-disposition"); !disposition.empty())
        out += fmt::format("content-disposition: {}\n", disposition);
    if (res.body.size() <= whole_limit) return out + "\n" + res.body;
    out += fmt::format("length: {}\nsha256: {}\n", res.body.size(), sha256_hex(res.body));
    // A difference shows in the hash of its block, so that it can be found.
    for (std::size_t at = 0; at < res.body.size(); at += block_length)
        out += fmt::format("sha256 of bytes {}..: {}\n", at,
                           sha256_hex(std::string_view(res.body).substr(at, block_length)));
    // The head keeps the start of a long reply readable in the record; a change further on shows
    // up through the block hashes above.
    return out + fmt::format("first {} bytes:\n{}", head_length, res.body.substr(0, head_length));
}

// Binary mode keeps line ends as they are, which a byte for byte comparison needs. A file that
// cannot be opened reads as an empty text, so the caller checks first that the file exists.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where two texts first differ, with a short window of each around it.
std::string first_difference(const std::string& recorded, const std::string& now) {
    // The search stops at the end of the shorter text. If one text is the start of the other, `at`
    // is the length of the shorter one and the sizes in the message tell them apart.
    const auto mismatch = std::ranges::mismatch(recorded, now);
    const auto at = static_cast<std::size_t>(mismatch.in1 - recorded.begin());
    // The window starts up to 80 bytes before the difference and is 200 long: a difference at byte
    // 500 shows bytes 420 to 619, one at byte 30 starts at 0. As `from` is never past the end of
    // either text, substr cannot throw.
    const std::size_t from = at > 80 ? at - 80 : 0;
    return fmt::format(
        "first difference at byte {} (recorded {} bytes, now {}):\n  recorded: ...{}...\n  now:      ...{}...", at,
        recorded.size(), now.size(), recorded.substr(from, 200), now.substr(from, 200));
}

// The day the clock is set to for this binary.
constexpr std::string_view fixed_day = QUORVANE_FIXED_DAY;

// The fixed clock, as an outside place: found when both the server's date and
// SQLite's date('now') read the fixed day.
OutsidePlace fixed_clock(TestServer& server) {
    OutsidePlace place;
    place.sought = fmt::format("the clock at {} through LD_PRELOAD, as CTest runs this binary", fixed_day);
    // Both clocks are asked because the views may take their day from either one. SQLite's
    // date('now') is in UTC while today_local() is the local day, so both have to land on the
    // fixed day. If one does not, the place stays without a value.
    if (format_date(today_local()) == fixed_day && server.scalar("SELECT date('now')") == fixed_day)
        place.emplace("libfaketime");
    return place;
}

// The name is both the suffix of the test and the stem of the recorded file. It must therefore be
// unique and hold just letters, digits and underscores, as GoogleTest asks of parameter names.
struct ViewCase {
    std::string name;
    std::string target;
};

// GoogleTest finds this by argument-dependent lookup and prints the target for a parameter, not a
// dump of its bytes.
void PrintTo(const ViewCase& view, std::ostream* out) { *out << view.target; }

// One server, seeded once, answers the whole suite. The tests only send GET requests to it, so
// each can run alone or in any order, as long as those requests leave the company unchanged.
class RecordedReplies : public ::testing::TestWithParam<ViewCase> {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<TestServer>([](web::StartupConfig& c) { c.single_user = true; });
        // Without the fixed clock the history is not seeded, but the server stays up: every test
        // dereferences it to ask for the clock again.
        if (!fixed_clock(*server_)) return;
        seed_history(*server_, {.today = *parse_date(fixed_day)});
    }
    // Ends the server when the suite is done, not during the destruction of static objects at
    // program exit.
    static void TearDownTestSuite() { server_.reset(); }

    static std::unique_ptr<TestServer> server_;
};

std::unique_ptr<TestServer> RecordedReplies::server_;

TEST_P(RecordedReplies, AreTheRecordedOnes) {
    // Must come before the request: on another day the company is unseeded and the reply would be
    // compared, or recorded, wrongly.
    QV_NEEDS_OUTSIDE(fixed_clock(*server_), "libfaketime (Debian package faketime)");
    const auto& view = GetParam();
    // Built before the mode is looked at, so that recording and comparing go through the same
    // form.
    const std::string now = recorded_form(server_->get(view.target));
    const auto file = recorded_dir / (view.name + ".txt");
    // A recording run overwrites the file and ends without comparing, so its passing says nothing
    // about the replies; the changes show in the recorded files themselves.
    if (recording()) {
        std::filesystem::create_directories(recorded_dir);
        std::ofstream(file, std::ios::binary) << now;
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(file)) << file << " is not recorded; QUORVANE_RECORD=1 records it";
    const std::string recorded = read_file(file);
    // EXPECT_EQ would print both texts, which can run to 256 KiB each; this reports just the
    // window around the first difference.
    if (recorded != now) FAIL() << view.target << ": " << first_difference(recorded, now);
}

// A new row fails until its reply is recorded, and a renamed one looks for a file under its new
// name. The ranges called this year, this quarter and this month are written out as dates in 2026,
// so they keep that meaning only while the fixed day lies in November 2026. Odd input, such as an
// unknown period or a padded status, is listed too, so the answer to it is held as firmly as the
// others.
const std::vector<ViewCase> views{
    {"dashboard_summary", "/api/v1/dashboard/summary"},
    {"dashboard_revenue", "/api/v1/dashboard/revenue"},
    {"dashboard_revenue_week", "/api/v1/dashboard/revenue?period=week"},
    {"dashboard_revenue_month", "/api/v1/dashboard/revenue?period=month"},
    {"dashboard_revenue_quarter", "/api/v1/dashboard/revenue?period=quarter"},
    {"dashboard_revenue_year", "/api/v1/dashboard/revenue?period=year"},
    {"dashboard_revenue_unknown_period", "/api/v1/dashboard/revenue?period=decade"},
    {"dashboard_top_customers", "/api/v1/dashboard/top-customers"},
    {"dashboard_top_customers_month", "/api/v1/dashboard/top-customers?period=month"},
    {"dashboard_top_customers_quarter", "/api/v1/dashboard/top-customers?period=quarter"},
    {"dashboard_top_customers_year", "/api/v1/dashboard/top-customers?period=year"},
    {"dashboard_top_customers_week", "/api/v1/dashboard/top-customers?period=week"},
    {"dashboard_top_customers_year_limit_50", "/api/v1/dashboard/top-customers?period=year&limit=50"},
    {"dashboard_top_customers_year_limit_1", "/api/v1/dashboard/top-customers?period=year&limit=1"},
    {"dashboard_top_customers_limit_0", "/api/v1/dashboard/top-customers?limit=0"},
    {"dashboard_top_customers_limit_bad", "/api/v1/dashboard/top-customers?limit=veel"},
    {"dashboard_liquidity", "/api/v1/dashboard/liquidity"},
    {"reports_vat", "/api/v1/reports/vat"},
    {"reports_vat_this_quarter", "/api/v1/reports/vat?from=2026-10-01&to=2026-12-31"},
    {"reports_vat_last_quarter", "/api/v1/reports/vat?from=2026-07-01&to=2026-09-30"},
    {"reports_vat_2025_q1", "/api/v1/reports/vat?from=2025-01-01&to=2025-03-31"},
    {"reports_vat_2023_q4", "/api/v1/reports/vat?from=2023-10-01&to=2023-12-31"},
    {"reports_vat_no_documents", "/api/v1/reports/vat?from=2019-01-01&to=2019-03-31"},
    {"reports_vat_future", "/api/v1/reports/vat?from=2027-01-01&to=2027-03-31"},
    {"reports_vat_unreadable_dates", "/api/v1/reports/vat?from=1970-01-01&to=1970-01-01"},
    {"reports_vat_from_only", "/api/v1/reports/vat?from=2026-11-01"},
    {"reports_vat_to_only", "/api/v1/reports/vat?to=2022-12-31"},
    {"reports_vat_year_text", "/api/v1/reports/vat?from=2026&to=2026-99"},
    {"reports_vat_month_text", "/api/v1/reports/vat?from=2026-03&to=2026-03-31"},
    {"reports_vat_empty_bounds", "/api/v1/reports/vat?from=&to="},
    {"reports_vat_reversed", "/api/v1/reports/vat?from=2026-12-31&to=2026-01-01"},
    {"reports_revenue", "/api/v1/reports/revenue"},
    {"reports_revenue_this_year", "/api/v1/reports/revenue?from=2026-01-01&to=2026-12-31"},
    {"reports_revenue_2024", "/api/v1/reports/revenue?from=2024-01-01&to=2024-12-31"},
    {"reports_revenue_this_month", "/api/v1/reports/revenue?from=2026-11-01&to=2026-11-30"},
    {"reports_revenue_from_text", "/api/v1/reports/revenue?from=2026-11"},
    {"reports_revenue_to_only", "/api/v1/reports/revenue?to=2023-06-30"},
    {"reports_revenue_unreadable_dates", "/api/v1/reports/revenue?to=1970-12-31"},
    {"reports_revenue_no_documents", "/api/v1/reports/revenue?from=2031-01-01&to=2031-12-31"},
    {"reports_revenue_other_text", "/api/v1/reports/revenue?from=%202026-10-01&to=2026-12-31"},
    {"reports_open_items", "/api/v1/reports/open-items"},
    {"dunning_overdue", "/api/v1/dunning/overdue"},
    {"bankimport_open_invoices", "/api/v1/bankimport/open-invoices"},
    {"bankimport_entries", "/api/v1/bankimport/entries"},
    {"bankimport_entries_all", "/api/v1/bankimport/entries?status="},
    {"bankimport_entries_booked", "/api/v1/bankimport/entries?status=booked"},
    {"bankimport_entries_ignored", "/api/v1/bankimport/entries?status=ignored"},
    {"export_invoices_csv", "/api/v1/export/invoices.csv"},
    {"invoices", "/api/v1/invoices"},
    {"invoices_kind_invoice", "/api/v1/invoices?kind=invoice"},
    {"invoices_kind_credit_note", "/api/v1/invoices?kind=credit_note"},
    {"invoices_kind_quote", "/api/v1/invoices?kind=quote"},
    {"invoices_kind_order", "/api/v1/invoices?kind=order"},
    {"invoices_kind_unknown", "/api/v1/invoices?kind=bon"},
    {"invoices_kind_blank", "/api/v1/invoices?kind=%20"},
    {"invoices_status_draft", "/api/v1/invoices?status=draft"},
    {"invoices_status_sent", "/api/v1/invoices?status=sent"},
    {"invoices_status_paid", "/api/v1/invoices?status=paid"},
    {"invoices_status_partially_paid", "/api/v1/invoices?status=partially_paid"},
    {"invoices_status_overdue", "/api/v1/invoices?status=overdue"},
    {"invoices_status_cancelled", "/api/v1/invoices?status=cancelled"},
    {"invoices_status_accepted", "/api/v1/invoices?status=accepted"},
    {"invoices_status_unknown", "/api/v1/invoices?status=open"},
    {"invoices_status_padded", "/api/v1/invoices?status=%20paid%20"},
    {"invoices_credit_notes_sent", "/api/v1/invoices?kind=credit_note&status=sent"},
    {"invoices_quotes_partially_paid", "/api/v1/invoices?kind=quote&status=partially_paid"},
    {"invoices_orders_overdue", "/api/v1/invoices?kind=order&status=overdue"},
};

// Makes one test per row, named after the row, so a single view can be run or recorded by
// filtering on its name.
INSTANTIATE_TEST_SUITE_P(Views, RecordedReplies, ::testing::ValuesIn(views), named_by(&ViewCase::name));

}  // namespace
}  // namespace quorvane::testing
