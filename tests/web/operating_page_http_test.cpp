// The backup and restore of docs/operating.md, run as its blocks stand: the
// server program writes invoices for eight clients while the page's backup is
// taken, is stopped as a service is (SIGTERM, its -wal left behind), and the
// backup is restored as the page says into a new directory that holds a stale
// -wal. The restored installation must be the backup's, whole: its invoices and
// no others, every one answered before the backup began among them, the next
// number following the backup's highest, and the stored credentials opening.
// The same restore without the page's step for the -wal must not pass.
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_connection.hpp"
#include "server_program.hpp"
#include "support/temp_dir.hpp"


namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- the page ---------------------------------------------------------------

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shell block that follows the page's marker `<!-- checked: name -->`.
std::string page_block(const std::string& name) {
    const std::string page = read_file(fs::path(QUORVANE_SOURCE_DIR) / "docs" / "operating.md");
    const auto marker = page.find("<!-- checked: " + name + " -->");
    if (marker == std::string::npos) return {};
    const auto open = page.find("```sh\n", marker);
    const auto close = page.find("\n```", open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return page.substr(open + 6, close - open - 6 + 1);
}

// The block without the lines that mention `word`.
std::string without_lines_naming(const std::string& block, const std::string& word) {
    std::istringstream in(block);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find(word) == std::string::npos) out += line + "\n";
    return out;
}

struct ShellRun {
    int status = -1;
    std::string output;
};

// Runs a block under `bash -eu` with the page's names set as given.
ShellRun run_block(const std::string& block, const std::vector<std::pair<std::string, std::string>>& names,
                   const fs::path& scratch) {
    std::string script = "set -eu\n";
    for (const auto& [name, value] : names) script += name + "='" + value + "'\n";
    script += block;
    const auto file = scratch / "block.sh";
    const auto output = scratch / "block.out";
    std::ofstream(file) << script;
    const int status = std::system(("bash " + file.string() + " > " + output.string() + " 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(output)};
}

std::string user_name() { return ::getpwuid(::geteuid())->pw_name; }

// ---- the server program -------------------------------------------------------

// The server program over the database in `data`, in a process of its own, in
// single-user mode, its key file beside the database.
Launch installation_at(const fs::path& data) {
    return {.settings = {"DATABASE_URL=sqlite:" + (data / "quorvane.db").string(), "QUORVANE_SINGLE_USER=1",
                         "NO_COLOR=1"}};
}

struct Reply {
    int status = 0;  // 0: no reply
    nlohmann::json body;
};

// One request on a connection of its own; no reply when the server is gone.
Reply call(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body = "") {
    try {
        RawConnection connection(port);
        connection.send(method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body);
        const auto reply = connection.read_to_end(20s);
        const auto line = status_line(reply);
        if (!line.starts_with("HTTP/1.1 ")) return {};
        return {std::stoi(line.substr(9, 3)), nlohmann::json::parse(body_of(reply), nullptr, false)};
    } catch (const std::runtime_error&) {
        return {};
    }
}

// A numbered invoice, made and finalized; its number, or "" when not answered.
std::string numbered_invoice(std::uint16_t port, const std::string& relation) {
    const auto made = call(port, "POST", "/api/v1/invoices",
                           R"({"relation_id":")" + relation +
                               R"(","issue_date":"2026-06-01","lines":[{"line_nr":1,"description":"Werk",)"
                               R"("quantity":"1","unit_price":"10.00","vat":"standard"}]})");
    if (made.status != 200) return {};
    const auto done = call(port, "POST", "/api/v1/invoices/" + made.body.value("id", "") + "/finalize");
    return done.status == 200 ? done.body.value("number", "") : "";
}

int counter_of(const std::string& number) { return std::stoi(number.substr(number.rfind('-') + 1)); }

// The numbers of the invoices in a database file (with its -wal, if any).
std::set<std::string> stored_numbers(const fs::path& db) {
    std::set<std::string> numbers;
    sqlite3* conn = nullptr;
    if (sqlite3_open(db.c_str(), &conn) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(conn, "SELECT number FROM invoices WHERE number IS NOT NULL", -1, &st, nullptr) ==
            SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                numbers.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(conn);
    return numbers;
}

// How many commits a -wal holds since SQLite last started it over: its frames
// that carry the salts of its header and end a transaction. A -wal just started
// over holds none, whatever its size, and reading it changes nothing.
int commits_in_wal(const fs::path& wal) {
    const auto bytes = read_file(wal);
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        return value;
    };
    constexpr std::size_t header = 32, frame_header = 24;
    if (bytes.size() < header) return 0;
    const std::uint32_t page = word(8), salt1 = word(16), salt2 = word(20);
    int commits = 0;
    for (std::size_t at = header; at + frame_header + page <= bytes.size(); at += frame_header + page) {
        if (word(at + 8) != salt1 || word(at + 12) != salt2) break;
        if (word(at + 4) != 0) ++commits;  // the database's size after a commit
    }
    return commits;
}

std::string integrity_of(const fs::path& db) {
    sqlite3* conn = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open(db.c_str(), &conn) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        result = "cannot check";
        if (sqlite3_prepare_v2(conn, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(conn);
    return result;
}

// ---- the scenario -------------------------------------------------------------

// Invoices made by eight clients at once until told to stop, each number kept
// with whether it was answered before a mark.
class Writers {
public:
    Writers(std::uint16_t port, std::string relation) {
        for (int i = 0; i < 8; ++i)
            threads_.emplace_back([this, port, relation] {
                while (!stop_) {
                    auto number = numbered_invoice(port, relation);
                    if (number.empty()) continue;
                    std::lock_guard lock(mutex_);
                    answered_.push_back(std::move(number));
                    more_.notify_all();
                }
            });
    }
    ~Writers() { stop(); }
    void stop() {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    // Waits until `count` more invoices are answered than now (at most a minute).
    bool wait_for_more(std::size_t count) {
        std::unique_lock lock(mutex_);
        const auto target = answered_.size() + count;
        return more_.wait_for(lock, 60s, [&] { return answered_.size() >= target; });
    }
    std::vector<std::string> answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }

private:
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_ = false;
    mutable std::mutex mutex_;
    std::condition_variable more_;
    std::vector<std::string> answered_;
};

class OperatingPage : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_temp_dir();
        fs::create_directories(root_ / "key-copy");
    }
    void TearDown() override { fs::remove_all(root_); }

    // The installation in use, backed up by the page while clients write, and
    // stopped; a new directory with the stale -wal and -shm of the stopped one
    // beside where the restored file goes.
    void back_up_a_busy_installation() {
        ServerProgram server{installation_at(root_ / "a")};
        ASSERT_NE(server.port(), 0) << server.log();
        const auto relation = call(server.port(), "POST", "/api/v1/relations", R"({"name":"Klant"})");
        ASSERT_EQ(relation.status, 200);
        ASSERT_EQ(call(server.port(), "PUT", "/api/v1/branding", R"({"smtp_password":"pw"})").status, 200);
        const auto key = run_block(page_block("key"), names(root_ / "a"), root_);
        ASSERT_EQ(key.status, 0) << key.output;

        Writers writers(server.port(), relation.body.value("id", ""));
        ASSERT_TRUE(writers.wait_for_more(40));
        answered_before_ = writers.answered();
        const auto backup = run_block(page_block("backup"), names(root_ / "a"), root_);
        ASSERT_EQ(backup.status, 0) << backup.output;
        EXPECT_NE(backup.output.find("ok"), std::string::npos) << backup.output;
        const auto answered_by_then = writers.answered().size();
        ASSERT_TRUE(writers.wait_for_more(20));
        server.stop(SIGTERM);
        writers.stop();
        const auto answered = writers.answered();
        answered_after_.assign(answered.begin() + static_cast<std::ptrdiff_t>(answered_by_then), answered.end());

        fs::create_directories(root_ / "c");
        ASSERT_TRUE(fs::exists(root_ / "a" / "quorvane.db-wal")) << "a stop leaves the -wal";
        for (const char* companion : {"quorvane.db-wal", "quorvane.db-shm"})
            fs::copy_file(root_ / "a" / companion, root_ / "c" / companion);
        for (const auto& entry : fs::directory_iterator(root_ / "backups")) backup_ = entry.path();
        ASSERT_FALSE(backup_.empty());
        // What was answered is there after the stop, numbered without a gap.
        const auto kept = stored_numbers(root_ / "a" / "quorvane.db");
        for (const auto& number : answered) EXPECT_TRUE(kept.contains(number)) << number;
        EXPECT_EQ(counter_of(*kept.rbegin()), static_cast<int>(kept.size()));
    }

    std::vector<std::pair<std::string, std::string>> names(const fs::path& data) const {
        return {{"DATA", data.string()},
                {"BACKUPS", (root_ / "backups").string()},
                {"KEY_COPY", (root_ / "key-copy" / "secret.key").string()},
                {"SERVICE_USER", user_name()},
                {"BACKUP", backup_.string()}};
    }

    // Restores with `block` into the new directory, starts the server on it, and
    // lists what differs from the backup; empty when the restore is good.
    std::vector<std::string> restore_faults(const std::string& block) {
        std::vector<std::string> faults;
        const auto in_backup = stored_numbers(backup_);
        for (const auto& number : answered_before_)
            if (!in_backup.contains(number)) faults.push_back("answered before the backup, not in it: " + number);
        for (const auto& number : answered_after_)
            if (in_backup.contains(number)) faults.push_back("answered after the backup, in it: " + number);

        const auto restored = run_block(block, names(root_ / "c"), root_);
        if (restored.status != 0) faults.push_back("the restore failed: " + restored.output);
        ServerProgram server{installation_at(root_ / "c")};
        if (server.port() == 0) {
            faults.push_back("the server did not start: " + server.log());
            return faults;
        }
        if (auto integrity = integrity_of(root_ / "c" / "quorvane.db"); integrity != "ok")
            faults.push_back("integrity_check: " + integrity);
        if (stored_numbers(root_ / "c" / "quorvane.db") != in_backup)
            faults.push_back("the restored invoices are not the backup's");
        if (server.log().find("cannot be opened with the key in use") != std::string::npos)
            faults.push_back("the stored credentials do not open: " + server.log());
        const auto relation = call(server.port(), "POST", "/api/v1/relations", R"({"name":"Klant na herstel"})");
        const auto next = numbered_invoice(server.port(), relation.body.value("id", ""));
        if (in_backup.empty() || next.empty() || counter_of(next) != counter_of(*in_backup.rbegin()) + 1)
            faults.push_back("the next number " + next + " does not follow the backup's highest");
        return faults;
    }

    fs::path root_;
    fs::path backup_;
    std::vector<std::string> answered_before_;
    std::vector<std::string> answered_after_;
};

TEST_F(OperatingPage, TheBackupTakenUnderWritesRestoresWholeOverAStaleWal) {
    ASSERT_FALSE(page_block("restore").empty());
    back_up_a_busy_installation();
    if (HasFatalFailure()) return;
    const auto faults = restore_faults(page_block("restore"));
    for (const auto& fault : faults) ADD_FAILURE() << fault;
}

// A stop can come just after SQLite has copied the -wal into the file and started
// it over (about one stop in fifty here), and a -wal that holds no commit is
// harmless beside any file: then the scenario is taken again, until the stale
// -wal holds writes.
TEST_F(OperatingPage, WithoutItsStepForTheWalTheRestoreIsNotTheBackup) {
    const auto broken = without_lines_naming(page_block("restore"), "-wal");
    ASSERT_NE(broken, page_block("restore")) << "the page's restore has a step for the -wal";
    for (int attempt = 1;; ++attempt) {
        back_up_a_busy_installation();
        if (HasFatalFailure()) return;
        if (commits_in_wal(root_ / "c" / "quorvane.db-wal") > 0) break;
        ASSERT_LT(attempt, 10) << "every stop left a -wal without a commit";
        TearDown();
        SetUp();
        answered_before_.clear();
        answered_after_.clear();
    }
    EXPECT_FALSE(restore_faults(broken).empty());
}

}  // namespace
}  // namespace quorvane::testing
