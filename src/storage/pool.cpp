// The connection pool: one worker thread per open connection, pulling jobs from one
// FIFO queue, and a reaper thread that fails jobs past their acquire deadline and
// joins workers that have closed their connection.
#include "storage/pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sqlite3.h>

#include "common/log.hpp"

namespace quorvane::storage {

using Clock = std::chrono::steady_clock;
using Kind = StorageError::Kind;

namespace {

// `from + span`, without overflowing for very long configured spans.
Clock::time_point later(Clock::time_point from, std::chrono::milliseconds span) {
    auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - from);
    return span >= room ? Clock::time_point::max() : from + span;
}

void name_thread(std::uint64_t number) {
    auto name = fmt::format("sqlite-conn-{}", number).substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
}

// A job left a transaction open (it threw, or began one itself): roll it back so the
// next job gets a clean connection.
void end_open_transaction(Connection& conn) {
    if (sqlite3_get_autocommit(conn.handle())) return;
    log::warn(pool_log_target, "a job left a transaction open; rolled back");
    (void)conn.execute_batch("ROLLBACK");
}

struct Waiter {
    Pool::Job job;
    Clock::time_point enqueued;
    Clock::time_point deadline;
};

// An open connection, owned by its worker thread.
struct Slot {
    std::unique_ptr<Connection> conn;
    Clock::time_point created;
    Clock::time_point idle_since;
};

// Joins a thread of the pool, unless it is the calling thread: a pool released by one
// of its own jobs lets that thread run out on its own (it holds the Impl alive).
void join_or_release(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

StorageError closed_error() { return {Kind::other, "the connection pool is closed"}; }

void fail(std::vector<Waiter>& waiters, const StorageError& error) {
    for (auto& waiter : waiters) waiter.job(nullptr, &error);
}

}  // namespace

struct Pool::Impl : std::enable_shared_from_this<Pool::Impl> {
    Impl(OpenOptions options, PoolLimits limits) : options_(std::move(options)), limits_(limits) {}

    void start() { reaper_ = std::thread([self = shared_from_this()] { self->reap(); }); }
    void submit(Job job);
    void shutdown();
    std::size_t open_connections() const {
        std::lock_guard lock(mutex_);
        return live_ - opening_;
    }

private:
    using Lock = std::unique_lock<std::mutex>;

    void dispatch(Lock&);
    void spawn(Lock&);
    void work(std::uint64_t number);
    std::optional<Waiter> serve_until_closed(Slot& slot);
    std::optional<Waiter> next_job(Slot& slot);
    bool usable(Slot& slot) const;
    void serve(Slot& slot, Waiter& waiter) const;
    void retire(std::uint64_t number, std::optional<Waiter> requeue);
    void open_failed(std::uint64_t number, const StorageError& error);
    void reap();
    std::vector<Waiter> take_expired(Lock&);
    void join_finished(Lock&);

    const OpenOptions options_;
    const PoolLimits limits_;

    mutable std::mutex mutex_;
    std::condition_variable work_cv_;    // idle workers wait here for jobs
    std::condition_variable reaper_cv_;  // the reaper waits here for deadlines and exits
    std::deque<Waiter> queue_;
    std::size_t live_ = 0;     // workers with a connection, or opening one
    std::size_t opening_ = 0;  // of those, still opening
    std::size_t idle_ = 0;     // of those, waiting for a job
    bool stopping_ = false;
    std::uint64_t next_number_ = 1;
    std::map<std::uint64_t, std::thread> workers_;
    std::vector<std::uint64_t> finished_;
    std::thread reaper_;
};

void Pool::Impl::submit(Job job) {
    Lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        auto closed = closed_error();
        job(nullptr, &closed);
        return;
    }
    auto now = Clock::now();
    queue_.push_back(Waiter{std::move(job), now, later(now, limits_.acquire_timeout)});
    dispatch(lock);
    reaper_cv_.notify_one();
}

// Wakes idle workers for waiting jobs and opens connections for the jobs that no
// idle or opening connection will take.
void Pool::Impl::dispatch(Lock& lock) {
    if (!queue_.empty() && idle_ > 0) work_cv_.notify_all();
    while (!stopping_ && queue_.size() > idle_ + opening_ && live_ < limits_.max_connections) spawn(lock);
}

void Pool::Impl::spawn(Lock&) {
    auto number = next_number_++;
    try {
        workers_.emplace(number, std::thread([self = shared_from_this(), number] { self->work(number); }));
        ++live_;
        ++opening_;
    } catch (const std::system_error& e) {
        log::error(pool_log_target, "could not start a connection thread: {}", e.what());
    }
}

void Pool::Impl::work(std::uint64_t number) {
    name_thread(number);
    auto opened = Connection::open(options_);
    if (!opened) return open_failed(number, opened.error());
    auto now = Clock::now();
    Slot slot{std::move(*opened), now, now};
    {
        std::lock_guard lock(mutex_);
        --opening_;
        ++idle_;
    }
    auto unserved = serve_until_closed(slot);
    // Closed before it stops counting, so no more than the limit are ever open.
    slot.conn.reset();
    retire(number, std::move(unserved));
}

// Serves jobs until the connection is to close; returns a job it took but found
// itself unfit to serve.
std::optional<Waiter> Pool::Impl::serve_until_closed(Slot& slot) {
    bool fresh = true;
    while (auto waiter = next_job(slot)) {
        if (!fresh && !usable(slot)) return waiter;
        fresh = false;
        serve(slot, *waiter);
        waiter.reset();
        if (Clock::now() - slot.created > limits_.max_lifetime) return std::nullopt;
        std::lock_guard lock(mutex_);
        slot.idle_since = Clock::now();
        ++idle_;
    }
    return std::nullopt;
}

// The next job for an idle connection, or nothing when the connection is to close:
// the pool is stopping, or the connection has been idle too long or lived too long.
std::optional<Waiter> Pool::Impl::next_job(Slot& slot) {
    Lock lock(mutex_);
    auto expiry = std::min(later(slot.idle_since, limits_.idle_timeout), later(slot.created, limits_.max_lifetime));
    for (;;) {
        if (!queue_.empty()) {
            auto waiter = std::move(queue_.front());
            queue_.pop_front();
            --idle_;
            return waiter;
        }
        if (stopping_ || Clock::now() >= expiry) break;
        work_cv_.wait_until(lock, expiry);
    }
    --idle_;
    return std::nullopt;
}

// The check before an idle connection is handed out again.
bool Pool::Impl::usable(Slot& slot) const {
    return Clock::now() - slot.created <= limits_.max_lifetime && slot.conn->ping();
}

void Pool::Impl::serve(Slot& slot, Waiter& waiter) const {
    auto waited = Clock::now() - waiter.enqueued;
    if (waited > limits_.slow_acquire)
        log::warn(pool_log_target, "acquired connection, but time to acquire exceeded slow threshold elapsed={}ms",
                  std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
    try {
        waiter.job(slot.conn.get(), nullptr);
    } catch (const std::exception& e) {
        log::error(pool_log_target, "a database job failed: {}", e.what());
    } catch (...) {
        log::error(pool_log_target, "a database job failed");
    }
    end_open_transaction(*slot.conn);
}

// A worker whose connection is closed leaves; a job it had taken goes back to the
// front of the queue for another connection.
void Pool::Impl::retire(std::uint64_t number, std::optional<Waiter> requeue) {
    std::vector<Waiter> refused;
    {
        Lock lock(mutex_);
        if (requeue && stopping_) {
            refused.push_back(std::move(*requeue));
        } else if (requeue) {
            queue_.push_front(std::move(*requeue));
        }
        --live_;
        dispatch(lock);
        finished_.push_back(number);
        reaper_cv_.notify_one();
    }
    fail(refused, closed_error());
}

// The borrow this connection was opened for gets the reason it could not be.
void Pool::Impl::open_failed(std::uint64_t number, const StorageError& error) {
    std::vector<Waiter> failed;
    {
        Lock lock(mutex_);
        --opening_;
        --live_;
        if (!queue_.empty()) {
            failed.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        dispatch(lock);
        finished_.push_back(number);
        reaper_cv_.notify_one();
    }
    fail(failed, error);
}

void Pool::Impl::reap() {
    Lock lock(mutex_);
    while (!stopping_) {
        join_finished(lock);
        auto expired = take_expired(lock);
        if (!expired.empty()) {
            lock.unlock();
            fail(expired, StorageError{Kind::pool_timeout, "pool timed out while waiting for an open connection"});
            expired.clear();
            lock.lock();
            continue;
        }
        auto next = Clock::time_point::max();
        for (const auto& waiter : queue_) next = std::min(next, waiter.deadline);
        if (!finished_.empty() || stopping_) continue;
        if (next == Clock::time_point::max()) {
            reaper_cv_.wait(lock);
        } else {
            reaper_cv_.wait_until(lock, next);
        }
    }
}

std::vector<Waiter> Pool::Impl::take_expired(Lock&) {
    std::vector<Waiter> expired;
    auto now = Clock::now();
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->deadline <= now) {
            expired.push_back(std::move(*it));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

void Pool::Impl::join_finished(Lock& lock) {
    std::vector<std::thread> done;
    for (auto number : finished_) {
        auto found = workers_.find(number);
        if (found == workers_.end()) continue;
        done.push_back(std::move(found->second));
        workers_.erase(found);
    }
    finished_.clear();
    if (done.empty()) return;
    lock.unlock();
    for (auto& thread : done) thread.join();
    lock.lock();
}

void Pool::Impl::shutdown() {
    std::vector<Waiter> pending;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& waiter : queue_) pending.push_back(std::move(waiter));
        queue_.clear();
        work_cv_.notify_all();
        reaper_cv_.notify_all();
    }
    fail(pending, closed_error());
    join_or_release(reaper_);
    std::map<std::uint64_t, std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& [number, thread] : workers) join_or_release(thread);
}

Pool::Pool(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Pool::~Pool() { impl_->shutdown(); }

void Pool::submit(Job job) { impl_->submit(std::move(job)); }

std::size_t Pool::open_connections() const { return impl_->open_connections(); }

Result<std::shared_ptr<Pool>> Pool::open(std::string_view url, PoolLimits limits) {
    auto options = parse_database_url(url);
    if (!options) return std::unexpected(options.error());
    auto impl = std::make_shared<Impl>(std::move(*options), limits);
    try {
        impl->start();
    } catch (const std::system_error& e) {
        return storage_error(Kind::other, fmt::format("could not start the connection pool: {}", e.what()));
    }
    std::shared_ptr<Pool> pool(new Pool(std::move(impl)));
    // One connection, opened with its pragmas and left idle: the file exists and is
    // known to open before anything else uses it.
    auto checked = pool->run_sync([](Connection&) -> Result<void> { return {}; });
    if (!checked) return std::unexpected(checked.error());
    return pool;
}

}  // namespace quorvane::storage
