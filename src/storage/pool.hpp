#pragma once
// The database connection pool. At most five SQLite connections, each owned by a
// worker thread of its own; a job (a function over a Connection) runs on that
// thread and the awaiting coroutine resumes on its own executor with the result.
//
//   auto row = co_await pool.run([&](Connection& c) { return c.fetch_one("SELECT 1"); });
//   auto id  = co_await pool.transaction([&](Connection& c) -> Result<std::string> { ... });
#include <chrono>
#include <functional>
#include <future>
#include <memory>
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
};

template <typename R>
struct is_result : std::false_type {};
template <typename T>
struct is_result<Result<T>> : std::true_type {};

class Pool {
public:
    // Opens the pool and checks one connection; the error says why it could not.
    static Result<std::shared_ptr<Pool>> open(std::string_view url, PoolLimits limits = {});
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A job gets a connection, or nullptr with the error that kept it from one.
    using Job = std::move_only_function<void(Connection*, const StorageError*)>;
    // Queues a job; it runs on a connection's worker thread (or fails on the deadline).
    void submit(Job job);

    // Runs `job(Connection&) -> Result<T>` on a borrowed connection.
    template <typename F>
    auto run(F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>>;

    // Runs `job` inside BEGIN IMMEDIATE ... COMMIT; an error result rolls back.
    template <typename F>
    auto transaction(F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>>;

    // Blocking forms for start-up code and tests (never call on an I/O thread).
    template <typename F>
    auto run_sync(F job) -> std::invoke_result_t<F&, Connection&>;
    template <typename F>
    auto transaction_sync(F job) -> std::invoke_result_t<F&, Connection&>;

    // Number of open connections (tests).
    std::size_t open_connections() const;

    struct Impl;

private:
    explicit Pool(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Runs `job` between BEGIN IMMEDIATE and COMMIT on `conn`; rolls back on error.
template <typename F>
auto in_transaction(Connection& conn, F& job) -> std::invoke_result_t<F&, Connection&> {
    using R = std::invoke_result_t<F&, Connection&>;
    if (auto begun = conn.execute_batch("BEGIN IMMEDIATE"); !begun) return R(std::unexpected(begun.error()));
    R result = job(conn);
    if (result) {
        if (auto done = conn.execute_batch("COMMIT"); !done) {
            (void)conn.execute_batch("ROLLBACK");
            return R(std::unexpected(done.error()));
        }
    } else {
        (void)conn.execute_batch("ROLLBACK");
    }
    return result;
}

namespace detail {
template <typename R, typename F>
Pool::Job make_job(F job, std::move_only_function<void(R)> done) {
    return [job = std::move(job), done = std::move(done)](Connection* conn, const StorageError* err) mutable {
        if (!conn) {
            done(R(std::unexpected(*err)));
            return;
        }
        done(job(*conn));
    };
}
}  // namespace detail

template <typename F>
auto Pool::run(F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
    using R = std::invoke_result_t<F&, Connection&>;
    static_assert(is_result<R>::value, "a pool job returns Result<T>");
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(R)>(
        [this, job = std::move(job)](auto handler) mutable {
            auto ex = boost::asio::get_associated_executor(handler);
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            submit(detail::make_job<R>(std::move(job), std::move_only_function<void(R)>([ex, shared](R r) mutable {
                boost::asio::post(ex, [shared, r = std::move(r)]() mutable { (*shared)(std::move(r)); });
            })));
        },
        boost::asio::use_awaitable);
}

template <typename F>
auto Pool::transaction(F job) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
    co_return co_await run([job = std::move(job)](Connection& conn) mutable { return in_transaction(conn, job); });
}

template <typename F>
auto Pool::run_sync(F job) -> std::invoke_result_t<F&, Connection&> {
    using R = std::invoke_result_t<F&, Connection&>;
    static_assert(is_result<R>::value, "a pool job returns Result<T>");
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    submit(detail::make_job<R>(std::move(job), std::move_only_function<void(R)>([promise](R r) { promise->set_value(std::move(r)); })));
    return future.get();
}

template <typename F>
auto Pool::transaction_sync(F job) -> std::invoke_result_t<F&, Connection&> {
    return run_sync([job = std::move(job)](Connection& conn) mutable { return in_transaction(conn, job); });
}

}  // namespace quorvane::storage
