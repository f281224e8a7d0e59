/*
 * Applies schema scripts that a database has not recorded yet. The recorded ids are read once into
 * a set, and each listed script missing from it is split into statements that run in order inside
 * one transaction, ending with the insert of its id. The text of the step under way is kept in a
 * string owned by the caller, so the log can name what failed after the transaction has returned.
 */
#include "storage/migrations.hpp"

#include <cstdint>
#include <set>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"
#include "storage/pool.hpp"

namespace quorvane::storage {
namespace {

constexpr std::string_view sqlite_target = "quorvane_storage_sqlite";
constexpr std::size_t logged_statement_chars = 200;

constexpr std::string_view create_table =
    "CREATE TABLE IF NOT EXISTS schema_migrations (id TEXT PRIMARY KEY, applied_at TEXT NOT NULL DEFAULT "
    "(datetime('now')))";
constexpr std::string_view select_ids = "SELECT id FROM schema_migrations";
constexpr std::string_view record_id = "INSERT OR IGNORE INTO schema_migrations (id) VALUES (?1)";

// The first `n` characters (code points, never a cut inside one).
std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // `n` counts characters while `i` counts bytes: 200 two-byte characters give a view of 400
    // bytes.
    for (std::size_t count = 0; count < n && i < s.size(); ++count) i += decode_utf8(s.substr(i)).length;
    return s.substr(0, i);
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The lines are views into `script`, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> script_lines(std::string_view script) {
    std::vector<std::string_view> lines;
    while (!script.empty()) {
        auto lf = script.find('\n');
        auto line = script.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        script.remove_prefix(lf + 1);
    }
    return lines;
}

// The transparent comparator lets the ids be looked up by string_view without building a string.
Result<std::set<std::string, std::less<>>> applied_ids(Connection& conn) {
    auto rows = conn.fetch_all(select_ids);
    if (!rows) return std::unexpected(rows.error());
    std::set<std::string, std::less<>> ids;
    for (const auto& row : *rows) ids.insert(row.text(0));
    return ids;
}

// Runs one migration's statements and its recording row in one transaction.
// `failed` is left naming the statement that failed.
Result<void> apply(Connection& conn, const EmbeddedMigration& migration, std::string& failed) {
    // Set before the job runs, so a transaction that cannot begin still has a statement to log.
    failed = "BEGIN IMMEDIATE";
    auto job = [&](Connection& c) -> Result<void> {
        for (const auto& text : split_sql_script(migration.sql)) {
            auto statement = trim_white_space(text);
            if (statement.empty()) continue;
            failed = statement;
            if (auto done = c.execute_batch(statement); !done) return done;
        }
        failed = record_id;
        if (auto done = c.execute(record_id, {migration.id}); !done) return std::unexpected(done.error());
        // The commit comes after the job returns, so its name must already be in place here.
        failed = "COMMIT";
        return {};
    };
    return in_transaction(conn, job);
}

}  // namespace

std::vector<std::string> split_sql_script(std::string_view script) {
    std::vector<std::string> statements;
    std::string current;
    bool in_block = false;
    auto complete = [&] {
        statements.push_back(std::move(current));
        // A moved-from string has unspecified content; clearing it makes the next statement start
        // empty.
        current.clear();
    };
    for (auto line : script_lines(script)) {
        auto t = trim_white_space(line);
        // Tested before the block state, so comment lines inside a trigger body are dropped too.
        if (t.starts_with("--")) continue;
        current.append(line);
        current.push_back('\n');
        if (t.empty()) continue;
        auto u = ascii_upper(t);
        // Inside a block a trailing ";" ends nothing: "... BEGIN", "UPDATE t SET n = 1;", "END;"
        // come out as one statement.
        if (in_block) {
            if (u == "END;") {
                complete();
                in_block = false;
            }
        } else if (u == "BEGIN" || u.ends_with(" BEGIN")) {
            in_block = true;
        } else if (t.ends_with(';')) {
            complete();
        }
    }
    // A last statement without ";" still counts, while leftover blank lines do not.
    if (!trim_white_space(current).empty()) statements.push_back(std::move(current));
    return statements;
}

Result<void> run_migrations(Connection& conn, std::span<const EmbeddedMigration> migrations) {
    if (auto done = conn.execute(create_table); !done) return std::unexpected(done.error());
    auto applied = applied_ids(conn);
    if (!applied) return std::unexpected(applied.error());
    for (const auto& migration : migrations) {
        if (applied->contains(migration.id)) continue;
        std::string failed;
        if (auto done = apply(conn, migration, failed); !done) {
            log::error(sqlite_target, "Migration '{}' FAILED: {}\n  statement: {}", migration.id, done.error().message,
                       first_chars(failed, logged_statement_chars));
            // Stops here, as later scripts may build on this one: if the second of three fails,
            // the first stays recorded and the third is not tried.
            return done;
        }
    }
    return {};
}

Result<void> run_migrations(Connection& conn) { return run_migrations(conn, embedded_migrations()); }

boost::asio::awaitable<Result<void>> run_migrations(Pool& pool) {
    co_return co_await pool.setup([](Connection& conn) { return run_migrations(conn); });
}

}  // namespace quorvane::storage
