#pragma once
// One SQLite connection with a small prepared-statement cache. Used only on the
// worker thread that owns it (see Pool); nothing here is thread-safe.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "storage/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane::storage {

using Blob = std::vector<std::uint8_t>;
// NULL, INTEGER, REAL, TEXT, BLOB
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// Bytes bound as a BLOB without being copied: they are the caller's, who keeps
// them alive and unchanged until the call that takes the parameter has returned
// (the statement is reset and its bindings cleared before it returns).
//
//   conn.execute("UPDATE files SET data = ?1 WHERE id = ?2", {storage::BlobView{body}, id});
struct BlobView {
    std::string_view bytes;
};

// A statement parameter; bound by position (?1, ?2 ...).
struct Param {
    Value value;
    // Bound in place of `value` when set.
    std::optional<BlobView> view;
    Param(std::nullptr_t) : value(std::monostate{}) {}
    Param(std::int64_t v) : value(v) {}
    Param(int v) : value(static_cast<std::int64_t>(v)) {}
    Param(bool v) : value(static_cast<std::int64_t>(v ? 1 : 0)) {}
    Param(double v) : value(v) {}
    Param(const char* v) : value(std::string(v)) {}
    Param(std::string_view v) : value(std::string(v)) {}
    Param(const std::string& v) : value(v) {}
    Param(std::string&& v) : value(std::move(v)) {}
    Param(const Blob& v) : value(v) {}
    Param(BlobView v) : view(v) {}
    Param(const std::optional<std::string>& v) : value(v ? Value(*v) : Value(std::monostate{})) {}
    Param(const std::optional<std::int64_t>& v) : value(v ? Value(*v) : Value(std::monostate{})) {}
};

using Params = std::vector<Param>;

// How SQLite stores a value.
enum class StorageClass { null, integer, real, text, blob };

class ReadWarnings;

// One result row; columns by position.
class Row {
public:
    // `warnings`: where a reader of the row tells what it read in another storage
    // class than it expects (the connection's, storage/read_warnings.hpp), or none.
    explicit Row(std::vector<Value> values, ReadWarnings* warnings = nullptr)
        : values_(std::move(values)), warnings_(warnings) {}
    std::size_t size() const { return values_.size(); }
    const Value& at(std::size_t i) const { return values_.at(i); }
    bool is_null(std::size_t i) const;
    StorageClass stored_class(std::size_t i) const;
    // The value as text, as SQLite converts it: a TEXT as it stands, a BLOB's
    // bytes, a number's digits; NULL gives the empty text.
    std::string text(std::size_t i) const;
    std::optional<std::string> opt_text(std::size_t i) const;
    // INTEGER (a REAL is truncated, a TEXT parsed); NULL gives 0.
    std::int64_t integer(std::size_t i) const;
    std::optional<std::int64_t> opt_integer(std::size_t i) const;
    double real(std::size_t i) const;
    Blob blob(std::size_t i) const;
    ReadWarnings* warnings() const { return warnings_; }

private:
    std::vector<Value> values_;
    ReadWarnings* warnings_;
};

struct OpenOptions;

// Takes one result row at a time; an error stops the statement and is its result.
using RowSink = std::function<Result<void>(Row&&)>;

// The row a statement stands on while it is stepped, its columns read only when
// asked for: valid inside the sink it is handed to, and no longer.
class LiveRow {
public:
    // A column's value as text and how it is stored.
    struct Text {
        StorageClass stored;
        std::string_view text;  // empty for NULL
    };

    explicit LiveRow(sqlite3_stmt* stmt, ReadWarnings* warnings = nullptr) : stmt_(stmt), warnings_(warnings) {}
    bool is_null(std::size_t i) const;
    // The column's value as text, as SQLite converts it: a TEXT as it stands in
    // the statement, a BLOB's bytes, a number's digits. Valid until the statement
    // steps on.
    Text column_text(std::size_t i) const;
    // The same; nothing for NULL.
    std::optional<std::string_view> text_view(std::size_t i) const;
    // The value of an INTEGER column; nothing for another type.
    std::optional<std::int64_t> integer_value(std::size_t i) const;
    // A copy of a BLOB column; nothing for another type.
    std::optional<Blob> blob_value(std::size_t i) const;
    ReadWarnings* warnings() const { return warnings_; }

private:
    sqlite3_stmt* stmt_;
    ReadWarnings* warnings_;
};

using LiveRowSink = std::function<Result<void>(const LiveRow&)>;

// Log target of the statement log (every statement at DEBUG, slow ones at WARN).
// These are the SQL layer's events, beneath the program's own "quorvane..." targets.
inline constexpr std::string_view statement_log_target = "sqlite_statement";

class Connection {
public:
    // `warnings`: shared with the other connections of a pool, so that a damaged
    // column is told once a while however many connections read it; none: the
    // connection's own.
    static Result<std::unique_ptr<Connection>> open(const OpenOptions& options,
                                                    std::shared_ptr<ReadWarnings> warnings = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs SQL text without parameters (may hold several statements).
    Result<void> execute_batch(std::string_view sql);
    // Runs one statement; returns the number of rows changed.
    Result<std::int64_t> execute(std::string_view sql, const Params& params = {});
    Result<std::vector<Row>> fetch_all(std::string_view sql, const Params& params = {});
    // Hands each row to `sink` as it is stepped, so a large result is never held whole.
    Result<void> for_each_row(std::string_view sql, const Params& params, const RowSink& sink);
    // The same, the sink reading only the columns it wants of each row.
    Result<void> for_each_live_row(std::string_view sql, const Params& params, const LiveRowSink& sink);
    // Runs `reads` inside BEGIN ... COMMIT so that all its statements see one state
    // of the file; inside a transaction already, just runs them.
    Result<void> in_read_snapshot(const std::function<Result<void>()>& reads);
    Result<std::optional<Row>> fetch_optional(std::string_view sql, const Params& params = {});
    // Exactly one row expected; no row is a `not_found` error.
    Result<Row> fetch_one(std::string_view sql, const Params& params = {});
    std::int64_t last_insert_rowid() const;
    // A cheap liveness test (SELECT 1, prepared once, not in the statement log).
    bool ping();
    // BEGIN IMMEDIATE. With a lock deadline it waits for the write lock only until
    // then (one try when it has passed) instead of the whole busy timeout, and fails
    // as SQLite does, with the busy error "database is locked".
    Result<void> begin_immediate(std::optional<std::chrono::steady_clock::time_point> lock_deadline = {});
    // COMMIT and ROLLBACK; like BEGIN IMMEDIATE, prepared once per connection.
    Result<void> commit();
    Result<void> rollback();
    // One savepoint inside the open transaction (the writer's, around each job of a
    // group): SAVEPOINT, RELEASE, and ROLLBACK TO, which undoes what was written since
    // and keeps the savepoint open. Prepared once per connection.
    Result<void> savepoint();
    Result<void> release_savepoint();
    Result<void> rollback_to_savepoint();
    // True when the connection cannot write: SQLite opened the file read-only (it
    // does so silently when the file is not writable at open), or a statement was
    // refused as a write to a read-only database.
    bool refuses_writes() const;
    // While off, a statement that would change the database is refused before it
    // runs, with a `write_in_read` error that quotes it; reads and transaction
    // control (BEGIN, COMMIT, ROLLBACK, savepoints) still run. The pool switches it
    // for every job it serves. On by default.
    void allow_writes(bool allowed) { writes_allowed_ = allowed; }
    // The path of the database's write-ahead log file ("-wal"); nothing for a
    // database in memory, which has none.
    std::optional<std::string> wal_file() const;
    // Copies the whole write-ahead log into the database file and empties the file (a
    // TRUNCATE checkpoint), so that the log starts again from its beginning. Writers
    // are held meanwhile; it waits up to `wait` for the readers that still use the
    // log, and readers that begin meanwhile read the database file, unhindered. Fails
    // with SQLite's busy error when a reader (or an outside writer) held on longer.
    Result<void> restart_wal(std::chrono::milliseconds wait);
    // Keeps the "-wal" and "-shm" files when this connection, the file's last, closes.
    // SQLite removes them by name, so a connection to a file that was moved or
    // replaced would otherwise remove those of the file now at the path.
    void keep_companion_files();

    sqlite3* handle() { return db_; }

private:
    Connection(sqlite3* db, std::chrono::milliseconds busy_timeout, std::shared_ptr<ReadWarnings> warnings);
    // What is done with each row as the statement stands on it.
    using StepSink = std::function<Result<void>(sqlite3_stmt*)>;
    // Runs one cached statement; `sink`, when given, receives up to `max_rows` rows.
    // Returns the number of rows changed.
    Result<std::int64_t> run_cached(std::string_view sql, const Params& params, const StepSink* sink,
                                    std::size_t max_rows);
    Result<std::int64_t> run_cached(std::string_view sql, const Params& params, const RowSink& sink,
                                    std::size_t max_rows);
    // Passes `result` on, noting a refusal to write.
    template <typename T>
    Result<T> noted(Result<T> result);
    void set_lock_wait(std::chrono::milliseconds wait);
    struct Cache;
    sqlite3* db_;
    const std::chrono::milliseconds busy_timeout_;
    std::chrono::milliseconds lock_wait_;  // the busy timeout, or less while BEGIN waits
    bool refused_write_ = false;
    bool writes_allowed_ = true;
    std::unique_ptr<Cache> cache_;
    // What the readers of this connection's rows warn of, paced.
    std::shared_ptr<ReadWarnings> warnings_;
};

// What `read` gives, all its statements in one read snapshot of `conn` (nested
// in the caller's transaction when it holds one). `read` returns a
// std::expected whose error a StorageError converts to; a failed BEGIN or
// COMMIT is that error.
//
//   auto body = read_in_one_snapshot(conn, [&] { return write_list(conn, company); });
template <typename F>
auto read_in_one_snapshot(Connection& conn, F read) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    std::optional<R> made;
    auto done = conn.in_read_snapshot([&]() -> Result<void> {
        made.emplace(read());
        return {};
    });
    if (!done) return std::unexpected(typename R::error_type(std::move(done.error())));
    return std::move(*made);
}

}  // namespace quorvane::storage
