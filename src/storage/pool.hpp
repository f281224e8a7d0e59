#pragma once
// The database connection pool. At most five SQLite connections, each owned by a
// worker thread of its own; a job (a function over a Connection) runs on that
// thread and the awaiting coroutine resumes on its own executor with the result.
// Write transactions take turns before they borrow a connection (see transaction),
// so a write lock held from outside never leaves readers without connections; long
// reads (whole lists, exports) take seats of their own, given by company (see
// bulk_read), so that many of them at once never leave a small read waiting
// behind them, nor one company's leave another's waiting behind them all; a read
// counted first takes a seat only when it is long (see list_read). Every write
// takes the writer's turn: in a read job a statement that would change the
// database is refused with a `write_in_read` error before it runs. A large write
// (see transaction_of) takes turns with the small ones, so that they do not wait
// behind a row of large ones. The writer restarts the write-ahead log once it has
// passed its bound; the long reads wait for that, the writes do not wait for them
// (see transaction).
//
//   auto row = co_await pool.read([&](Connection& c) { return c.fetch_one("SELECT 1"); });
//   auto id  = co_await pool.transaction([&](Connection& c) -> Result<std::string> { ... });
//   auto big = co_await pool.transaction_of(lines, [&](Connection& c) -> Result<std::string> { ... });
//   auto all = co_await pool.bulk_read(company, [&](Connection& c) { return write_every_row(c); });
//   auto some = co_await pool.list_read(company, rows, [&](Connection& c) { return write_every_row(c); });
//
// Capture by reference in jobs passed straight into co_await: GCC 12 destroys a
// temporary with an owning capture twice (name the lambda first if it must own).
#include <chrono>
#include <cstdint>
#include <expected>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {

// Connection options read from the database URL.
struct OpenOptions {
    std::string filename;          // percent-decoded path, or a shared in-memory URI
    bool uri = false;              // `filename` is an SQLite "file:" URI
    bool in_memory = false;
    bool read_only = false;
    bool shared_cache = false;
    bool immutable = false;
    std::string vfs;               // empty: the default
    bool create_if_missing = true;
    std::chrono::milliseconds busy_timeout{10'000};
};

// Reads a database URL ("sqlite:./data/x.db?mode=rwc") into options.
Result<OpenOptions> parse_database_url(std::string_view url);

struct PoolLimits {
    std::size_t max_connections = 5;
    std::chrono::milliseconds acquire_timeout{30'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds max_lifetime{1'800'000};
    std::chrono::milliseconds slow_acquire{2'000};
    // Longest time between two looks at the path for the file the pool opened.
    std::chrono::milliseconds file_check{1'000};
    // A connection idle for longer is checked with a ping before it serves again.
    std::chrono::milliseconds ping_after{1'000};
    // At most this many long reads (bulk reads) wait for or hold a connection at a
    // time: the seats, given by company (see bulk_read).
    std::size_t bulk_readers = 2;
    // A read counted first takes a seat from this many rows on, and is a plain
    // read below it (see list_read).
    std::int64_t bulk_rows = 1000;
    // A turn of the writer runs at most this many write transactions in one commit,
    // and takes no more once its work has run this long.
    std::size_t group_jobs = 64;
    std::chrono::microseconds group_work{5'000};
    // A write of this many rows or more takes a large write's turn (see transaction_of).
    std::int64_t large_write_rows = 1000;
    // Once the write-ahead log ("-wal") has passed this size, the writer restarts it
    // before its next turn, once the long reads seated then have ended, waiting up
    // to `wal_restart_wait` for the short reads that still use it; after a restart
    // that could not be made, the next that waits is tried once the file has
    // doubled or `wal_retry` has passed (see wal_restart.hpp).
    std::uint64_t wal_bound = 64u << 20;
    std::chrono::milliseconds wal_restart_wait{2'000};
    std::chrono::milliseconds wal_retry{30'000};
};

// Log target of the pool's own events (slow acquires, the file lost and back). Like
// the statement log it is the layer beneath the program, so it does not begin with
// "quorvane".
inline constexpr std::string_view pool_log_target = "sqlite_pool";

// What a job may return: std::expected of any value and of an error that a
// StorageError converts into (StorageError itself, or an ApiError), so that the
// pool's own failures (no connection in time, BEGIN or COMMIT failed, a throw)
// reach the caller in the job's own result type.
template <typename R>
struct is_result : std::false_type {};
template <typename T, typename E>
struct is_result<std::expected<T, E>> : std::is_constructible<E, const StorageError&> {};

// The failure `error` in the result type R of a job.
template <typename R>
R failed_with(const StorageError& error) {
    return R(std::unexpect, typename R::error_type(error));
}

// How a write takes the writer's turns: small writes are grouped, a large one runs
// alone, and the two kinds take turns (see pool_write_queue.hpp).
enum class WriteSize { small, large };

class Pool {
public:
    // Opens the pool and checks one connection; the error says why it could not.
    static Result<std::shared_ptr<Pool>> open(std::string_view url, PoolLimits limits = {});
    static Result<std::shared_ptr<Pool>> open(OpenOptions options, PoolLimits limits = {});
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A job gets a connection, or nullptr with the error that kept it from one.
    using Job = std::move_only_function<void(Connection*, const StorageError*)>;
    // Queues a read job; it runs on a connection's worker thread (or fails on the
    // deadline).
    void submit(Job job);

    // Runs `job(Connection&) -> std::expected<T, E>` on a borrowed connection, as a
    // read: a statement of the job that would write fails with `write_in_read`.
    template <typename F>
    auto read(F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>>;

    // Runs `job` inside BEGIN IMMEDIATE ... COMMIT; an error value or a throw rolls back
    // what the job wrote. Transactions take turns: one turn at a time is waiting for or
    // holding a connection, the others wait without one. A turn runs every transaction
    // waiting when it has taken the file's write lock (up to `PoolLimits::group_jobs`,
    // for at most `group_work`), each inside a SAVEPOINT of its own, and ends with one
    // COMMIT; only then is any of them answered, so an answer still means the write is
    // on disk. A job that fails is rolled back to its savepoint alone; a COMMIT that
    // fails fails every job of the turn. Once a turn has left the write-ahead log
    // past `PoolLimits::wal_bound`, new long reads wait at their seats, and when
    // those seated have ended, the writer's next turn (one of its own when no write
    // comes) restarts the log before the next begins: the writes waiting then wait
    // for that restart, which waits for the short reads alone, never for a long one.
    // Two bounds: a transaction that finds no turn within the acquire timeout fails
    // with `no_turn` (the server is busy; nothing was written), and one that waits
    // for a write lock held from outside the process fails with the busy error once
    // it has waited the busy timeout for it. The time it waits behind the process's
    // own writes does not count against the busy timeout.
    template <typename F>
    auto transaction(F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>>;

    // `transaction` for a write of about `rows` rows (a statement's entries, a
    // document's lines): from `PoolLimits::large_write_rows` on it is a large write,
    // which runs in a turn of its own, and small writes waiting beside it go next.
    template <typename F>
    auto transaction_of(std::int64_t rows, F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>>;

    // Runs a read that takes long (a whole list, an export) of `company`'s data like
    // `read`, after waiting without a connection for one of the
    // `PoolLimits::bulk_readers` seats. The seats go in turns by company: one that
    // comes free goes to a company holding the fewest seats (pool_bulk_seats.hpp),
    // so that one company's long reads never keep another's waiting behind them
    // all. While the write-ahead log waits for its restart the seats are closed
    // (see transaction). One that waits longer than the acquire timeout fails with
    // `no_turn`.
    template <typename F>
    auto bulk_read(std::string company, F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>>;

    // Runs a read of `company`'s data that goes through about `rows` rows (counted
    // before, along what the read walks): like `read` when they are fewer than
    // `PoolLimits::bulk_rows`, so that a short read never waits behind long reads,
    // and like `bulk_read` from there on.
    template <typename F>
    auto list_read(std::string company, std::int64_t rows, F job)
        -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>>;

    // Runs start-up work before the pool serves requests (the migrations, the
    // seeding): like `read`, but it may write outside the writer's turns.
    template <typename F>
    auto setup(F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>>;

    // Blocking forms for start-up code and tests (never call on an I/O thread).
    // `run_sync` may write outside the writer's turns: it serves the migrations and
    // seeding, which run before the pool serves anything else.
    template <typename F>
    auto run_sync(F job) -> std::invoke_result_t<F&, Connection&>;
    template <typename F>
    auto transaction_sync(F job, WriteSize size = WriteSize::small) -> std::invoke_result_t<F&, Connection&>;

    // Number of open connections (tests).
    std::size_t open_connections() const;
    // Number of connections waiting for a job, now (tests).
    std::size_t idle_connections() const;
    // The long reads' seats, now (tests): how many are taken, how many reads wait
    // for one, and whether they are closed until the write-ahead log has restarted.
    struct Seats {
        std::size_t taken = 0;
        std::size_t waiting = 0;
        bool closed = false;
    };
    Seats bulk_seats() const;

    // Ends the pool before the last owner lets go of it, as its destruction does:
    // jobs still waiting fail as closed, jobs running finish, its threads are
    // joined; a job queued later fails at once. Each answer has been handed to
    // its caller (posted to the caller's executor) when this returns, so the
    // owner of those executors may take them down next.
    void close();

    struct Impl;

    // How a job waits: straight for a connection, or first for a seat of the long
    // reads, which go by company (until the acquire timeout); and whether it may
    // write (only the writer's turns and start-up's `setup` and `run_sync` do).
    struct Turn {
        enum class Kind { none, bulk };
        Kind kind = Kind::none;
        std::optional<std::chrono::steady_clock::time_point> deadline;
        bool writes = false;
        std::string company;  // a long read's
    };

    // A write transaction as the writer runs it, inside the open transaction of its
    // turn. `work` runs the job and keeps its result; it says whether the job
    // succeeded (else its writes are to be undone). `answer` hands the caller what
    // `work` kept, or `error` instead: the job never ran, or its turn did not commit.
    struct WriteJob {
        std::move_only_function<bool(Connection&)> work;
        std::move_only_function<void(const StorageError* error)> answer;
    };

private:
    // A job seen through its result type alone: every job type with one result type
    // shares the awaiting code below, which is what most of a caller's compiled code
    // would otherwise be.
    template <typename R>
    using JobOf = std::move_only_function<R(Connection&)>;

    explicit Pool(std::shared_ptr<Impl> impl);
    // The turn of a read of `rows` rows: a seat of the long reads from
    // `PoolLimits::bulk_rows` on.
    Turn turn_of(std::string company, std::int64_t rows) const;
    // The size of a write of `rows` rows.
    WriteSize size_of(std::int64_t rows) const;
    // Queues a job; one that takes turns waits for its turn first.
    void submit(Job job, Turn turn);
    // Queues a write transaction for the writer's turns.
    void submit_write(WriteJob job, WriteSize size);
    template <typename R>
    boost::asio::awaitable<R> run_job(JobOf<R> job, Turn turn);
    template <typename R>
    boost::asio::awaitable<R> transaction_job(JobOf<R> job, WriteSize size);
    template <typename F>
    auto run_job_sync(F job, Turn turn) -> std::invoke_result_t<F&, Connection&>;
    // Queues `job` (as submit does) and suspends the calling coroutine until the job
    // has been called; it then resumes on its own executor.
    boost::asio::awaitable<void> await_job(Job job, Turn turn);
    // Queues `job` (as submit_write does) and suspends the calling coroutine until
    // its `answer` has been called; it then resumes on its own executor.
    boost::asio::awaitable<void> await_write(WriteJob job, WriteSize size);
    // Shared with the pool's threads, so that a pool released from inside one of its
    // own jobs stays alive until that thread is done with it.
    std::shared_ptr<Impl> impl_;
};

// Runs `job` between BEGIN IMMEDIATE and COMMIT on `conn`; rolls back on error. With
// a lock deadline, BEGIN waits for the write lock only until then.
template <typename F>
auto in_transaction(Connection& conn, F& job, std::optional<std::chrono::steady_clock::time_point> lock_deadline = {})
    -> std::invoke_result_t<F&, Connection&> {
    using R = std::invoke_result_t<F&, Connection&>;
    if (auto begun = conn.begin_immediate(lock_deadline); !begun) return failed_with<R>(begun.error());
    R result = [&]() -> R {
        try {
            return job(conn);
        } catch (...) {
            (void)conn.rollback();
            throw;
        }
    }();
    if (result) {
        if (auto done = conn.commit(); !done) {
            (void)conn.rollback();
            return failed_with<R>(done.error());
        }
    } else {
        (void)conn.rollback();
    }
    return result;
}

namespace detail {
// Runs `job`; an exception it throws becomes an `other` error, so the caller always
// gets an answer.
template <typename R, typename F>
R invoke_job(F& job, Connection& conn) {
    try {
        return job(conn);
    } catch (const std::exception& e) {
        return failed_with<R>({StorageError::Kind::other, std::string("database job failed: ") + e.what(), 0});
    } catch (...) {
        return failed_with<R>({StorageError::Kind::other, "database job failed", 0});
    }
}

template <typename R, typename F>
Pool::Job make_job(F job, std::move_only_function<void(R)> done) {
    return [job = std::move(job), done = std::move(done)](Connection* conn, const StorageError* err) mutable {
        if (!conn) {
            done(failed_with<R>(*err));
            return;
        }
        done(invoke_job<R>(job, *conn));
    };
}

// The write job of `job`: its result waits in `kept` between the two calls.
template <typename R, typename F>
Pool::WriteJob make_write_job(F job, std::move_only_function<void(R)> done) {
    auto kept = std::make_shared<std::optional<R>>();
    return {
        [job = std::move(job), kept](Connection& conn) mutable {
            kept->emplace(invoke_job<R>(job, conn));
            return kept->value().has_value();
        },
        [kept, done = std::move(done)](const StorageError* error) mutable {
            if (error) {
                done(failed_with<R>(*error));
            } else if (!*kept) {
                done(failed_with<R>({StorageError::Kind::other, "database job did not run", 0}));
            } else {
                done(std::move(**kept));
            }
        },
    };
}
}  // namespace detail

template <typename R>
boost::asio::awaitable<R> Pool::run_job(JobOf<R> job, Turn turn) {
    static_assert(is_result<R>::value, "a pool job returns std::expected<T, E> with E made from a StorageError");
    std::optional<R> result;
    // Named, not a temporary inside co_await: GCC 12 copies a capturing temporary
    // there byte for byte and destroys it twice.
    Job call = [&job, &result](Connection* conn, const StorageError* error) {
        result.emplace(conn ? detail::invoke_job<R>(job, *conn) : failed_with<R>(*error));
    };
    co_await await_job(std::move(call), turn);
    if (!result) co_return failed_with<R>({StorageError::Kind::other, "database job did not run", 0});
    co_return std::move(*result);
}

template <typename R>
boost::asio::awaitable<R> Pool::transaction_job(JobOf<R> job, WriteSize size) {
    static_assert(is_result<R>::value, "a pool job returns std::expected<T, E> with E made from a StorageError");
    std::optional<R> result;
    // Named, as in run_job. A COMMIT that fails replaces the job's own result.
    WriteJob write{
        [&job, &result](Connection& conn) {
            result.emplace(detail::invoke_job<R>(job, conn));
            return result->has_value();
        },
        [&result](const StorageError* error) {
            if (error) result.emplace(failed_with<R>(*error));
        },
    };
    co_await await_write(std::move(write), size);
    if (!result) co_return failed_with<R>({StorageError::Kind::other, "database job did not run", 0});
    co_return std::move(*result);
}

template <typename F>
auto Pool::run_job_sync(F job, Turn turn) -> std::invoke_result_t<F&, Connection&> {
    using R = std::invoke_result_t<F&, Connection&>;
    static_assert(is_result<R>::value, "a pool job returns std::expected<T, E> with E made from a StorageError");
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    submit(detail::make_job<R>(std::move(job),
                               std::move_only_function<void(R)>([promise](R r) { promise->set_value(std::move(r)); })),
           turn);
    return future.get();
}

template <typename F>
auto Pool::read(F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
    return run_job<std::invoke_result_t<F&, Connection&>>(std::move(job), Turn{});
}

template <typename F>
auto Pool::setup(F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
    return run_job<std::invoke_result_t<F&, Connection&>>(std::move(job),
                                                          Turn{Turn::Kind::none, std::nullopt, true, {}});
}

template <typename F>
auto Pool::bulk_read(std::string company, F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
    return run_job<std::invoke_result_t<F&, Connection&>>(
        std::move(job), Turn{Turn::Kind::bulk, std::nullopt, false, std::move(company)});
}

template <typename F>
auto Pool::list_read(std::string company, std::int64_t rows, F job)
    -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
    return run_job<std::invoke_result_t<F&, Connection&>>(std::move(job), turn_of(std::move(company), rows));
}

template <typename F>
auto Pool::transaction(F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
    return transaction_job<std::invoke_result_t<F&, Connection&>>(std::move(job), WriteSize::small);
}

template <typename F>
auto Pool::transaction_of(std::int64_t rows, F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
    return transaction_job<std::invoke_result_t<F&, Connection&>>(std::move(job), size_of(rows));
}

template <typename F>
auto Pool::run_sync(F job) -> std::invoke_result_t<F&, Connection&> {
    return run_job_sync(std::move(job), Turn{Turn::Kind::none, std::nullopt, true, {}});
}

template <typename F>
auto Pool::transaction_sync(F job, WriteSize size) -> std::invoke_result_t<F&, Connection&> {
    using R = std::invoke_result_t<F&, Connection&>;
    static_assert(is_result<R>::value, "a pool job returns std::expected<T, E> with E made from a StorageError");
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    std::move_only_function<void(R)> done = [promise](R r) { promise->set_value(std::move(r)); };
    submit_write(detail::make_write_job<R>(std::move(job), std::move(done)), size);
    return future.get();
}

}  // namespace quorvane::storage
