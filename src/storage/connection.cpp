// One SQLite connection: opening with its pragmas, the statement cache, binding,
// reading rows, error mapping and the statement log.
#include "storage/connection.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <fmt/format.h>
#include <sqlite3.h>

#include "common/log.hpp"
#include "storage/database_file.hpp"
#include "storage/pool.hpp"
#include "storage/read_warnings.hpp"

namespace quorvane::storage {
namespace {

using Kind = StorageError::Kind;
using Clock = std::chrono::steady_clock;

constexpr std::size_t statement_cache_size = 100;
constexpr auto slow_statement = std::chrono::seconds(1);

StorageError error_of(sqlite3* db, int code) {
    int extended = db ? sqlite3_extended_errcode(db) : code;
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    switch (code & 0xff) {
        case SQLITE_CONSTRAINT: return {Kind::constraint, std::move(message), extended};
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return {Kind::busy, std::move(message), extended};
        default: return {Kind::other, std::move(message), extended};
    }
}

struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, Finalize>;

// Resets a cached statement when its run ends, so it holds no lock and no
// pointers into the caller's parameters.
struct ResetOnExit {
    sqlite3_stmt* stmt;
    ~ResetOnExit() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

struct RunStats {
    std::int64_t changed = 0;
    std::int64_t returned = 0;
};

void log_statement(std::string_view sql, const RunStats& stats, Clock::duration took) {
    auto ms = std::chrono::duration<double, std::milli>(took).count();
    log::debug(statement_log_target, "{}; rows affected: {}, rows returned: {}, elapsed: {:.3f}ms", sql, stats.changed,
               stats.returned, ms);
    if (took > slow_statement)
        log::warn(statement_log_target,
                  "slow statement: execution time exceeded alert threshold elapsed={:.3f}ms statement=\"{}\"", ms, sql);
}

Value column_value(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(stmt, i);
        case SQLITE_FLOAT: return sqlite3_column_double(stmt, i);
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
            return Blob(data, data + sqlite3_column_bytes(stmt, i));
        }
        default: return std::monostate{};
    }
}

Row read_row(sqlite3_stmt* stmt, ReadWarnings* warnings) {
    int columns = sqlite3_column_count(stmt);
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) values.push_back(column_value(stmt, i));
    return Row(std::move(values), warnings);
}

// Binds without copying: the parameters outlive the statement's run.
struct Binder {
    sqlite3_stmt* stmt;
    int index;
    int operator()(std::monostate) const { return sqlite3_bind_null(stmt, index); }
    int operator()(std::int64_t v) const { return sqlite3_bind_int64(stmt, index, v); }
    int operator()(double v) const { return sqlite3_bind_double(stmt, index, v); }
    int operator()(const std::string& v) const {
        return sqlite3_bind_text64(stmt, index, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    int operator()(const Blob& v) const {
        return (*this)(BlobView{{reinterpret_cast<const char*>(v.data()), v.size()}});
    }
    int operator()(BlobView v) const {
        // Empty bytes may have no data pointer, which SQLite would bind as NULL.
        if (v.bytes.empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
        return sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_STATIC);
    }
};

int bind_param(sqlite3_stmt* stmt, int index, const Param& param) {
    const Binder bind{stmt, index};
    return param.view ? bind(*param.view) : std::visit(bind, param.value);
}

Result<void> bind_all(sqlite3* db, sqlite3_stmt* stmt, const Params& params) {
    auto expected = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt));
    if (expected != params.size())
        return storage_error(Kind::other,
                             fmt::format("statement takes {} parameters, {} given", expected, params.size()));
    for (std::size_t i = 0; i < params.size(); ++i)
        if (int rc = bind_param(stmt, static_cast<int>(i) + 1, params[i]); rc != SQLITE_OK)
            return std::unexpected(error_of(db, rc));
    return {};
}

// A connection with the longest it waits for a lock, and whether it may write.
struct Db {
    sqlite3* handle;
    std::chrono::milliseconds lock_wait;
    bool writes = true;
};

// Shared-cache databases (the in-memory one) report a table that another connection
// holds at once, without calling the busy handler. These wait until that connection
// lets go, up to the busy timeout, as the busy handler does for files.
struct UnlockWait {
    std::mutex mutex;
    std::condition_variable cv;
    bool fired = false;
};

void unlock_fired(void** waits, int count) {
    for (int i = 0; i < count; ++i) {
        auto* wait = static_cast<UnlockWait*>(waits[i]);
        std::lock_guard lock(wait->mutex);
        wait->fired = true;
        wait->cv.notify_all();
    }
}

// False when waiting is pointless (a deadlock between the connections) or timed out.
bool wait_for_unlock(sqlite3* db, Clock::time_point deadline) {
    UnlockWait wait;
    if (sqlite3_unlock_notify(db, unlock_fired, &wait) != SQLITE_OK) return false;
    std::unique_lock lock(wait.mutex);
    bool fired = wait.cv.wait_until(lock, deadline, [&] { return wait.fired; });
    lock.unlock();
    // Cancels the callback; once this returns it can no longer touch `wait`.
    if (!fired) sqlite3_unlock_notify(db, nullptr, nullptr);
    return fired;
}

int prepare_waiting(Db db, std::string_view sql, unsigned flags, sqlite3_stmt** stmt, const char** tail) {
    auto deadline = Clock::now() + db.lock_wait;
    for (;;) {
        int rc = sqlite3_prepare_v3(db.handle, sql.data(), static_cast<int>(sql.size()), flags, stmt, tail);
        if (rc != SQLITE_LOCKED_SHAREDCACHE || !wait_for_unlock(db.handle, deadline)) return rc;
    }
}

// A step is only repeated before it produced a row, so no row is read twice.
int step_waiting(Db db, sqlite3_stmt* stmt, bool may_repeat) {
    auto deadline = Clock::now() + db.lock_wait;
    for (;;) {
        int rc = sqlite3_step(stmt);
        if (rc != SQLITE_LOCKED_SHAREDCACHE || !may_repeat || !wait_for_unlock(db.handle, deadline)) return rc;
        sqlite3_reset(stmt);
    }
}

// Steps `stmt` to its end, or until `max_rows` rows were read; rows go to `rows`
// when it is given.
Result<RunStats> step_all(Db db, sqlite3_stmt* stmt, const std::function<Result<void>(sqlite3_stmt*)>* sink,
                          std::size_t max_rows) {
    if (!db.writes && !sqlite3_stmt_readonly(stmt))
        return storage_error(Kind::write_in_read,
                             fmt::format("a statement that writes was refused in a read: {}", sqlite3_sql(stmt)));
    RunStats stats;
    for (;;) {
        int rc = step_waiting(db, stmt, stats.returned == 0);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return std::unexpected(error_of(db.handle, rc));
        ++stats.returned;
        if (sink)
            if (auto taken = (*sink)(stmt); !taken) return std::unexpected(taken.error());
        if (static_cast<std::size_t>(stats.returned) >= max_rows) break;
    }
    stats.changed = sqlite3_stmt_readonly(stmt) ? 0 : sqlite3_changes64(db.handle);
    return stats;
}

// The name handed to sqlite3_open_v2: immutable files are only reachable through
// a "file:" URI, with the path percent-encoded.
std::string open_name(const OpenOptions& options) {
    if (options.uri || !options.immutable || options.in_memory) return options.filename;
    auto path = boost::urls::encode(options.filename, boost::urls::pchars + '/');
    // "file://" followed by an absolute path leaves the authority empty, so a path
    // that itself begins with "//" is not read as a host name.
    auto scheme = path.starts_with('/') ? "file://" : "file:";
    return fmt::format("{}{}?immutable=1", scheme, path);
}

int open_flags(const OpenOptions& options) {
    int flags = SQLITE_OPEN_NOMUTEX;
    if (options.read_only) {
        flags |= SQLITE_OPEN_READONLY;
    } else {
        flags |= SQLITE_OPEN_READWRITE;
        if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
    }
    if (options.in_memory) flags |= SQLITE_OPEN_MEMORY;
    flags |= options.shared_cache ? SQLITE_OPEN_SHAREDCACHE : SQLITE_OPEN_PRIVATECACHE;
    if (options.uri || (options.immutable && !options.in_memory)) flags |= SQLITE_OPEN_URI;
    return flags;
}

// Prepares exactly one statement; SQL text that holds more is refused, since the
// statements after the first would silently not run.
Result<StatementPtr> prepare_one(Db db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = prepare_waiting(db, sql, SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    StatementPtr stmt(raw);
    if (rc != SQLITE_OK) return std::unexpected(error_of(db.handle, rc));
    if (!stmt) return storage_error(Kind::other, "the SQL text holds no statement");
    std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    sqlite3_stmt* next = nullptr;
    prepare_waiting(db, rest, 0, &next, nullptr);
    if (next) {
        sqlite3_finalize(next);
        return storage_error(Kind::other, "the SQL text holds more than one statement; use execute_batch");
    }
    return stmt;
}

// Runs SQL text without parameters, statement by statement.
Result<void> run_batch(Db db, std::string_view sql) {
    while (!sql.empty()) {
        auto started = Clock::now();
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = prepare_waiting(db, sql, 0, &raw, &tail);
        StatementPtr stmt(raw);
        if (rc != SQLITE_OK) return std::unexpected(error_of(db.handle, rc));
        auto text = sql.substr(0, static_cast<std::size_t>(tail - sql.data()));
        sql.remove_prefix(text.size());
        if (!stmt) continue;  // white space or a comment
        auto stats = step_all(db, stmt.get(), nullptr, SIZE_MAX);
        if (!stats) return std::unexpected(stats.error());
        log_statement(text, *stats, Clock::now() - started);
    }
    return {};
}

}  // namespace

// Prepared statements by SQL text, least recently used first.
struct Connection::Cache {
    struct Entry {
        std::string sql;
        StatementPtr stmt;
    };
    std::list<Entry> entries;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index;

    sqlite3_stmt* find(std::string_view sql) {
        auto found = index.find(sql);
        if (found == index.end()) return nullptr;
        entries.splice(entries.end(), entries, found->second);
        return found->second->stmt.get();
    }

    sqlite3_stmt* add(std::string_view sql, StatementPtr stmt) {
        if (entries.size() >= statement_cache_size) {
            index.erase(entries.front().sql);
            entries.pop_front();
        }
        auto& entry = entries.emplace_back(Entry{std::string(sql), std::move(stmt)});
        index.emplace(entry.sql, std::prev(entries.end()));
        return entry.stmt.get();
    }

    Result<sqlite3_stmt*> get(Db db, std::string_view sql) {
        if (auto* found = find(sql)) return found;
        auto stmt = prepare_one(db, sql);
        if (!stmt) return std::unexpected(stmt.error());
        return add(sql, std::move(*stmt));
    }
};

Connection::Connection(sqlite3* db, std::chrono::milliseconds busy_timeout, std::shared_ptr<ReadWarnings> warnings)
    : db_(db),
      busy_timeout_(busy_timeout),
      lock_wait_(busy_timeout),
      cache_(std::make_unique<Cache>()),
      warnings_(warnings ? std::move(warnings) : std::make_shared<ReadWarnings>()) {}

Connection::~Connection() {
    cache_.reset();
    sqlite3_close_v2(db_);
}

Result<std::unique_ptr<Connection>> Connection::open(const OpenOptions& options,
                                                     std::shared_ptr<ReadWarnings> warnings) {
    sqlite3* db = nullptr;
    auto name = open_name(options);
    if (is_plain_file(options) && !options.read_only && options.create_if_missing) create_owner_only(options.filename);
    const char* vfs = options.vfs.empty() ? nullptr : options.vfs.c_str();
    int rc = sqlite3_open_v2(name.c_str(), &db, open_flags(options), vfs);
    if (rc != SQLITE_OK) {
        auto message = fmt::format("unable to open database file \"{}\": {}", options.filename,
                                   db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        return storage_error(Kind::open, std::move(message), code);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
    std::unique_ptr<Connection> conn(new Connection(db, options.busy_timeout, std::move(warnings)));
    // In-memory databases answer "memory" to the WAL request; that is kept.
    // The file is read through a mapping of it, up to the largest SQLite allows
    // (just under 2 GiB): the views over a company's history read tens of
    // megabytes spread over the whole file, which would otherwise be copied into
    // each connection's own small page cache again and again; a smaller window
    // leaves the pages past its end to those copies, and a view over years of
    // documents then slows as the file grows. The mapped pages are the system's
    // file cache; each connection that touched one counts it in the process's
    // resident size, which is why the pool hands a job to the connection that
    // served last.
    // A write keeps the pages it changes in the connection's page cache until it
    // commits, up to 16,384 pages (64 MiB), even past the cache's own size: a
    // transaction of tens of thousands of rows (a bank statement) that wrote its
    // pages to the log as soon as the small cache was full read them back from
    // the log over and over, and took twice as long. The cache gives that room
    // back when the transaction ends.
    for (auto pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA mmap_size = 2147418112",
                        "PRAGMA cache_spill = 16384"}) {
        if (auto done = conn->execute_batch(pragma); !done) {
            auto error = done.error();
            return storage_error(Kind::open, fmt::format("{} failed: {}", pragma, error.message), error.sqlite_code);
        }
    }
    return conn;
}

template <typename T>
Result<T> Connection::noted(Result<T> result) {
    if (!result && (result.error().sqlite_code & 0xff) == SQLITE_READONLY) refused_write_ = true;
    return result;
}

Result<void> Connection::execute_batch(std::string_view sql) {
    return noted(run_batch({db_, lock_wait_, writes_allowed_}, sql));
}

bool Connection::refuses_writes() const { return refused_write_ || sqlite3_db_readonly(db_, "main") == 1; }

void Connection::keep_companion_files() {
    int keep = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
}

std::optional<std::string> Connection::wal_file() const {
    const char* database = sqlite3_db_filename(db_, "main");
    if (!database || !*database) return std::nullopt;
    const char* wal = sqlite3_filename_wal(database);
    if (!wal || !*wal) return std::nullopt;
    return std::string(wal);
}

Result<void> Connection::restart_wal(std::chrono::milliseconds wait) {
    // SQLite waits for a reader on an older snapshot by that reader's slot in the
    // log's index, and a reader that begins meanwhile may take the slot over for
    // the newest snapshot, which need not be waited for: under reads that overlap
    // without a gap, one long wait can last as long as the reads go on. So the
    // restart is tried in short waits, each of which looks at the readers afresh.
    constexpr auto step = std::chrono::milliseconds(10);
    const auto deadline = Clock::now() + wait;
    int rc = SQLITE_OK;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        set_lock_wait(std::clamp(left, std::chrono::milliseconds(0), step));
        rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        if (rc != SQLITE_BUSY || Clock::now() >= deadline) break;
    }
    set_lock_wait(busy_timeout_);
    if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
    return {};
}

void Connection::set_lock_wait(std::chrono::milliseconds wait) {
    lock_wait_ = wait;
    sqlite3_busy_timeout(db_, static_cast<int>(wait.count()));
}

Result<void> Connection::begin_immediate(std::optional<Clock::time_point> lock_deadline) {
    auto begin = [&]() -> Result<void> {
        if (auto done = execute("BEGIN IMMEDIATE"); !done) return std::unexpected(done.error());
        return {};
    };
    if (!lock_deadline) return begin();
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*lock_deadline - Clock::now());
    // A busy timeout of 0 means a single try.
    set_lock_wait(std::clamp(left, std::chrono::milliseconds(0), busy_timeout_));
    auto begun = begin();
    set_lock_wait(busy_timeout_);
    return begun;
}

Result<void> Connection::commit() {
    if (auto done = execute("COMMIT"); !done) return std::unexpected(done.error());
    return {};
}

Result<void> Connection::rollback() {
    if (auto done = execute("ROLLBACK"); !done) return std::unexpected(done.error());
    return {};
}

Result<void> Connection::savepoint() {
    if (auto done = execute("SAVEPOINT job"); !done) return std::unexpected(done.error());
    return {};
}

Result<void> Connection::release_savepoint() {
    if (auto done = execute("RELEASE job"); !done) return std::unexpected(done.error());
    return {};
}

Result<void> Connection::rollback_to_savepoint() {
    if (auto done = execute("ROLLBACK TO job"); !done) return std::unexpected(done.error());
    return {};
}

Result<std::int64_t> Connection::run_cached(std::string_view sql, const Params& params, const RowSink& sink,
                                            std::size_t max_rows) {
    const StepSink rows = [&](sqlite3_stmt* stmt) { return sink(read_row(stmt, warnings_.get())); };
    return run_cached(sql, params, &rows, max_rows);
}

Result<std::int64_t> Connection::run_cached(std::string_view sql, const Params& params, const StepSink* sink,
                                            std::size_t max_rows) {
    auto started = Clock::now();
    auto changed = [&]() -> Result<std::int64_t> {
        auto stmt = cache_->get({db_, lock_wait_, writes_allowed_}, sql);
        if (!stmt) return std::unexpected(stmt.error());
        ResetOnExit reset{*stmt};
        if (auto bound = bind_all(db_, *stmt, params); !bound) return std::unexpected(bound.error());
        auto stats = step_all({db_, lock_wait_, writes_allowed_}, *stmt, sink, max_rows);
        if (!stats) return std::unexpected(stats.error());
        log_statement(sql, *stats, Clock::now() - started);
        return stats->changed;
    }();
    return noted(std::move(changed));
}

Result<std::int64_t> Connection::execute(std::string_view sql, const Params& params) {
    return run_cached(sql, params, nullptr, SIZE_MAX);
}

namespace {
RowSink into(std::vector<Row>& rows) {
    return [&rows](Row&& row) -> Result<void> {
        rows.push_back(std::move(row));
        return {};
    };
}
}  // namespace

Result<std::vector<Row>> Connection::fetch_all(std::string_view sql, const Params& params) {
    std::vector<Row> rows;
    const RowSink sink = into(rows);
    if (auto done = run_cached(sql, params, sink, SIZE_MAX); !done) return std::unexpected(done.error());
    return rows;
}

Result<void> Connection::for_each_row(std::string_view sql, const Params& params, const RowSink& sink) {
    if (auto done = run_cached(sql, params, sink, SIZE_MAX); !done) return std::unexpected(done.error());
    return {};
}

Result<void> Connection::for_each_live_row(std::string_view sql, const Params& params, const LiveRowSink& sink) {
    const StepSink rows = [&](sqlite3_stmt* stmt) { return sink(LiveRow(stmt, warnings_.get())); };
    if (auto done = run_cached(sql, params, &rows, SIZE_MAX); !done) return std::unexpected(done.error());
    return {};
}

Result<void> Connection::in_read_snapshot(const std::function<Result<void>()>& reads) {
    if (!sqlite3_get_autocommit(db_)) return reads();
    if (auto begun = execute("BEGIN"); !begun) return std::unexpected(begun.error());
    auto result = reads();
    auto ended = execute(result ? "COMMIT" : "ROLLBACK");
    if (result && !ended) return std::unexpected(ended.error());
    return result;
}

Result<std::optional<Row>> Connection::fetch_optional(std::string_view sql, const Params& params) {
    std::vector<Row> rows;
    const RowSink sink = into(rows);
    if (auto done = run_cached(sql, params, sink, 1); !done) return std::unexpected(done.error());
    if (rows.empty()) return std::optional<Row>{};
    return std::optional<Row>{std::move(rows.front())};
}

Result<Row> Connection::fetch_one(std::string_view sql, const Params& params) {
    auto row = fetch_optional(sql, params);
    if (!row) return std::unexpected(row.error());
    if (!*row) return storage_error(Kind::not_found, "no rows returned by a query that expected to return one row");
    return std::move(**row);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

bool Connection::ping() {
    auto stmt = cache_->get({db_, lock_wait_}, "SELECT 1");
    if (!stmt) return false;
    const bool alive = sqlite3_step(*stmt) == SQLITE_ROW;
    sqlite3_reset(*stmt);
    return alive;
}

// --- Row ---------------------------------------------------------------------

namespace {

// A number written as text, read like SQLite does: the longest leading number, 0 when none.
template <typename Number>
Number parse_leading(std::string_view text) {
    Number value{};
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::int64_t truncate(double v) {
    constexpr double high = 9223372036854775807.0;
    if (std::isnan(v)) return 0;
    if (v >= high) return INT64_MAX;
    if (v <= -high) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

StorageClass storage_class(int sqlite_type) {
    switch (sqlite_type) {
        case SQLITE_INTEGER: return StorageClass::integer;
        case SQLITE_FLOAT: return StorageClass::real;
        case SQLITE_TEXT: return StorageClass::text;
        case SQLITE_BLOB: return StorageClass::blob;
        default: return StorageClass::null;
    }
}

// A value as text, as SQLite converts it (sqlite3_column_text).
struct AsText {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
        // SQLite's own form of a REAL as text.
        char text[40];
        sqlite3_snprintf(sizeof text, text, "%!.15g", v);
        return text;
    }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const Blob& v) const { return std::string(v.begin(), v.end()); }
};

}  // namespace

bool LiveRow::is_null(std::size_t i) const { return sqlite3_column_type(stmt_, static_cast<int>(i)) == SQLITE_NULL; }

LiveRow::Text LiveRow::column_text(std::size_t i) const {
    // The column's value asked for once, then read as a value; SQLite converts a
    // BLOB or a number to text in place, so its type is asked first.
    sqlite3_value* value = sqlite3_column_value(stmt_, static_cast<int>(i));
    const StorageClass stored = storage_class(sqlite3_value_type(value));
    if (stored == StorageClass::null) return {stored, {}};
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (!text) return {stored, {}};  // an empty BLOB may give no text at all
    return {stored, std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))};
}

std::optional<std::string_view> LiveRow::text_view(std::size_t i) const {
    const Text value = column_text(i);
    if (value.stored == StorageClass::null) return std::nullopt;
    return value.text;
}

std::optional<std::int64_t> LiveRow::integer_value(std::size_t i) const {
    const int column = static_cast<int>(i);
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(stmt_, column);
}

std::optional<Blob> LiveRow::blob_value(std::size_t i) const {
    const int column = static_cast<int>(i);
    if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB) return std::nullopt;
    return std::get<Blob>(column_value(stmt_, column));
}

bool Row::is_null(std::size_t i) const { return std::holds_alternative<std::monostate>(at(i)); }

StorageClass Row::stored_class(std::size_t i) const {
    // In the order of Value's alternatives.
    constexpr StorageClass classes[] = {StorageClass::null, StorageClass::integer, StorageClass::real,
                                        StorageClass::text, StorageClass::blob};
    return classes[at(i).index()];
}

std::string Row::text(std::size_t i) const { return std::visit(AsText{}, at(i)); }

std::optional<std::string> Row::opt_text(std::size_t i) const {
    if (is_null(i)) return std::nullopt;
    return text(i);
}

std::int64_t Row::integer(std::size_t i) const {
    const auto& value = at(i);
    if (const auto* v = std::get_if<std::int64_t>(&value)) return *v;
    if (const auto* v = std::get_if<double>(&value)) return truncate(*v);
    if (is_null(i)) return 0;
    return parse_leading<std::int64_t>(text(i));
}

std::optional<std::int64_t> Row::opt_integer(std::size_t i) const {
    if (is_null(i)) return std::nullopt;
    return integer(i);
}

double Row::real(std::size_t i) const {
    const auto& value = at(i);
    if (const auto* v = std::get_if<double>(&value)) return *v;
    if (const auto* v = std::get_if<std::int64_t>(&value)) return static_cast<double>(*v);
    if (is_null(i)) return 0.0;
    return parse_leading<double>(text(i));
}

Blob Row::blob(std::size_t i) const {
    if (const auto* v = std::get_if<Blob>(&at(i))) return *v;
    auto bytes = text(i);
    return Blob(bytes.begin(), bytes.end());
}

}  // namespace quorvane::storage
