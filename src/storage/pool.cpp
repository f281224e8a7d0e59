// The connection pool: one worker thread per open connection, pulling jobs from one
// FIFO queue, two more queues in which write transactions wait for their turn and
// long reads for their seat (a turn of the writer runs the waiting writes as a
// group, see pool_write_group.hpp; the seats go by company, see
// pool_bulk_seats.hpp), and a reaper thread that fails jobs past their deadline and
// joins workers that have closed their connection. Before a connection serves a job it is checked against the
// database file: still the file at the pool's path (see FileWatch), and not left
// read-only by a spell in which the file was.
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
#include "storage/database_file.hpp"
#include "storage/later.hpp"
#include "storage/pool_bulk_seats.hpp"
#include "storage/pool_write_group.hpp"
#include "storage/pool_write_queue.hpp"
#include "storage/read_warnings.hpp"
#include "storage/wal_restart.hpp"

namespace quorvane::storage {

using Clock = std::chrono::steady_clock;
using Kind = StorageError::Kind;

namespace {

void name_thread(std::uint64_t number) {
    auto name = fmt::format("sqlite-conn-{}", number).substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
}

// A job left a transaction open (it threw, or began one itself): roll it back so the
// next job gets a clean connection.
void end_open_transaction(Connection& conn) {
    if (sqlite3_get_autocommit(conn.handle())) return;
    log::warn(pool_log_target, "a job left a transaction open; rolled back");
    (void)conn.rollback();
}

struct Waiter {
    Pool::Job job;
    Clock::time_point enqueued;
    Clock::time_point deadline;  // the end of the wait for a connection
    bool writes = false;         // the job may change the database
};

using WriteWaiter = WriteQueue::Waiting;
using SeatWaiter = BulkSeats::Waiting;

// An open connection, owned by its worker thread.
struct Slot {
    std::unique_ptr<Connection> conn;
    Clock::time_point created;
    Clock::time_point idle_since;
    std::optional<FileIdentity> file;  // the file it opened, when the pool watches one
};

// Runs its function when it goes out of scope, on a throw too.
template <typename F>
struct AtExit {
    F f;
    ~AtExit() { f(); }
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

StorageError acquire_timeout_error() {
    return {Kind::pool_timeout, "pool timed out while waiting for an open connection"};
}

// A long read that waited for a seat until the acquire timeout.
StorageError no_turn_error() {
    return {Kind::no_turn, "pool timed out while waiting for a turn of the bulk reads"};
}

// A write that waited for the writer's turn until the acquire timeout.
StorageError no_write_turn_error() { return {Kind::no_turn, "pool timed out while waiting for a turn of the writer"}; }

// What SQLite answers when its busy timeout runs out.
StorageError lock_timeout_error() { return {Kind::busy, "database is locked", SQLITE_BUSY}; }

void fail(std::vector<Waiter>& waiters, const StorageError& error) {
    for (auto& waiter : waiters) waiter.job(nullptr, &error);
}

void fail(std::vector<WriteWaiter>& waiters, const StorageError& error) {
    for (auto& waiter : waiters) waiter.job.answer(&error);
}

void fail(std::vector<SeatWaiter>& waiters, const StorageError& error) {
    for (auto& waiter : waiters) waiter.job(nullptr, &error);
}

void fail(WriteQueue::Expired& expired) {
    fail(expired.no_turn, no_write_turn_error());
    fail(expired.locked_out, lock_timeout_error());
}

}  // namespace

struct Pool::Impl : std::enable_shared_from_this<Pool::Impl> {
    Impl(OpenOptions options, PoolLimits limits)
        : options_(std::move(options)),
          limits_(limits),
          expects_writes_(!options_.read_only && !options_.immutable),
          watch_(is_plain_file(options_) ? std::make_unique<FileWatch>(options_.filename, limits.file_check)
                                         : nullptr),
          wal_(limits_),
          writes_(limits_.acquire_timeout, options_.busy_timeout) {}

    void start() { reaper_ = std::thread([self = shared_from_this()] { self->reap(); }); }
    void submit(Job job, Turn turn);
    void submit_write(WriteJob job, WriteSize size);
    std::int64_t bulk_rows() const { return limits_.bulk_rows; }
    std::int64_t large_write_rows() const { return limits_.large_write_rows; }
    void shutdown();
    std::size_t open_connections() const {
        std::lock_guard lock(mutex_);
        return live_ - opening_;
    }
    std::size_t idle_connections() const {
        std::lock_guard lock(mutex_);
        return waiting_.size();
    }
    Seats bulk_seats() const {
        std::lock_guard lock(mutex_);
        return {bulk_.taken(), bulk_.waiting(), bulk_.closed()};
    }

private:
    using Lock = std::unique_lock<std::mutex>;

    void dispatch(Lock&);
    void wake_last_idle(Lock&);
    void seat_read(Lock&, SeatWaiter read);
    void give_back_seat(const std::string& company);
    void start_write_turn(Lock&, WriteQueue::Expired& late);
    void queue_writer_turn(Lock&, Job turn);
    void run_write_turn(Connection* conn, const StorageError* error, WriteWaiter first);
    void keep_log_bound(Connection& conn);
    bool long_reads_ended();
    void open_seats();
    Result<void> take_write_lock(Connection& conn, WriteWaiter& first);
    std::optional<WriteJob> next_write(std::size_t& left);
    void pass_write_turn();
    void spawn(Lock&);
    void work(std::uint64_t number);
    Result<Slot> open_slot();
    std::optional<Waiter> serve_until_closed(Slot& slot);
    std::optional<Waiter> next_job(Slot& slot);
    bool usable(Slot& slot) const;
    bool fits_file(const Slot& slot) const;
    bool on_pool_file(const Slot& slot) const;
    bool cannot_write(const Slot& slot) const;
    void serve(Slot& slot, Waiter& waiter) const;
    void retire(std::uint64_t number, std::optional<Waiter> requeue);
    void open_failed(std::uint64_t number, const StorageError& error);
    void reap();
    void join_finished(Lock&);

    const OpenOptions options_;
    const PoolLimits limits_;
    // The URL asks for a database that can be written: a connection that cannot, to a
    // file that can, is stale.
    const bool expects_writes_;
    // The file the connections must be open on; none for in-memory and URI databases.
    const std::unique_ptr<FileWatch> watch_;
    // What the connections' readers warn of, told once a while for the pool.
    const std::shared_ptr<ReadWarnings> read_warnings_ = std::make_shared<ReadWarnings>();
    // Used by the writer's turns alone, one at a time.
    WalRestart wal_;

    mutable std::mutex mutex_;
    // The idle workers waiting for a job, each on a condition of its own, the one
    // that went idle last at the back: it is woken first, so that the connection
    // whose page cache is warmest serves the next job.
    std::vector<std::condition_variable*> waiting_;
    std::size_t woken_ = 0;  // taken off `waiting_` for a job and not yet looking for it
    std::condition_variable reaper_cv_;  // the reaper waits here for deadlines and exits
    std::deque<Waiter> queue_;
    // Write transactions take turns one at a time: the turn (its first job) waits in
    // `queue_` or runs, and a small turn takes with it the small writes waiting when
    // it has the lock. A turn of the writer may also be one of its own, for the
    // restart of the log once the long reads have ended. Long reads take seats, a
    // few at a time, so that however many are asked for, connections stay free for
    // small reads and the writer.
    bool writing_ = false;
    WriteQueue writes_;
    BulkSeats bulk_{
        std::clamp<std::size_t>(limits_.bulk_readers, 1, std::max<std::size_t>(limits_.max_connections, 1))};
    std::size_t live_ = 0;     // workers with a connection, or opening one
    std::size_t opening_ = 0;  // of those, still opening
    std::size_t idle_ = 0;     // of those, waiting for a job
    bool stopping_ = false;
    std::uint64_t next_number_ = 1;
    std::map<std::uint64_t, std::thread> workers_;
    std::vector<std::uint64_t> finished_;
    std::thread reaper_;
};

void Pool::Impl::submit(Job job, Turn turn) {
    Lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        auto closed = closed_error();
        job(nullptr, &closed);
        return;
    }
    auto now = Clock::now();
    Waiter waiter{std::move(job), now, turn.deadline.value_or(later(now, limits_.acquire_timeout)), turn.writes};
    if (turn.kind == Turn::Kind::none) {
        queue_.push_back(std::move(waiter));
        dispatch(lock);
    } else {
        for (auto& seated : bulk_.ask({std::move(waiter.job), std::move(turn.company), waiter.deadline}))
            seat_read(lock, std::move(seated));
    }
    reaper_cv_.notify_one();
}

void Pool::Impl::submit_write(WriteJob job, WriteSize size) {
    WriteQueue::Expired late;
    {
        Lock lock(mutex_);
        if (stopping_) {
            lock.unlock();
            auto closed = closed_error();
            job.answer(&closed);
            return;
        }
        writes_.push(std::move(job), size, Clock::now());
        if (!writing_) start_write_turn(lock, late);
        reaper_cv_.notify_one();
    }
    fail(late);
}

// The next write by the queue's order begins a turn of the writer: it borrows a
// connection like any other job. Those whose time ran out go to `late`. Without a
// write waiting, a restart of the log that waits for the writer has a turn of its
// own: once the seats are closed for it and the last long read has ended.
void Pool::Impl::start_write_turn(Lock& lock, WriteQueue::Expired& late) {
    late = writes_.take_expired(Clock::now());
    if (auto next = writes_.next_turn()) {
        queue_writer_turn(lock, [this, first = std::move(*next)](Connection* conn, const StorageError* error) mutable {
            run_write_turn(conn, error, std::move(first));
        });
    } else if (bulk_.closed() && bulk_.taken() == 0) {
        queue_writer_turn(lock, [this](Connection* conn, const StorageError*) {
            AtExit pass{[&] { pass_write_turn(); }};
            // Without a connection this restart is left to the next write's turn.
            if (conn) return keep_log_bound(*conn);
            open_seats();
        });
    }
}

void Pool::Impl::queue_writer_turn(Lock& lock, Job turn) {
    writing_ = true;
    auto enqueued = Clock::now();
    queue_.push_back({std::move(turn), enqueued, later(enqueued, limits_.acquire_timeout), true});
    dispatch(lock);
}

// A turn of the writer on its connection: BEGIN IMMEDIATE, then the group (a large
// write alone); then, its jobs answered and before the next turn, what the
// write-ahead log needs.
void Pool::Impl::run_write_turn(Connection* conn, const StorageError* error, WriteWaiter first) {
    AtExit pass{[&] { pass_write_turn(); }};
    if (!conn) return first.job.answer(error);
    if (auto begun = take_write_lock(*conn, first); !begun) return first.job.answer(&begun.error());
    std::size_t left = 0;
    if (first.size == WriteSize::small) {
        std::lock_guard lock(mutex_);
        left = writes_.small_waiting();
    }
    run_write_group(*conn, std::move(first.job), [&] { return next_write(left); },
                    {limits_.group_jobs, limits_.group_work});
    keep_log_bound(*conn);
}

// After a turn of the writer: once the log has passed its bound and a restart
// that waits is due, the seats close, so that no long read begins on the log;
// while long reads are still seated each turn tries a restart that does not wait
// and the writes go on; once none is, the restart waits for the short reads
// alone. Then the seats open again, restarted or not (wal_restart.hpp).
void Pool::Impl::keep_log_bound(Connection& conn) {
    using Need = WalRestart::Need;
    switch (wal_.need(conn)) {
        case Need::nothing:
            break;
        case Need::quick_try:
            (void)wal_.restart(conn, false);
            break;
        case Need::restart:
            if (long_reads_ended()) {
                (void)wal_.restart(conn, true);
            } else if (!wal_.restart(conn, false)) {
                // Closed: the last long read to end brings the writer back (give_back_seat).
                return;
            }
            break;
    }
    open_seats();
}

// Closes the seats; whether no long read holds one.
bool Pool::Impl::long_reads_ended() {
    std::lock_guard lock(mutex_);
    bulk_.close();
    return bulk_.taken() == 0;
}

void Pool::Impl::open_seats() {
    std::vector<SeatWaiter> late;
    {
        Lock lock(mutex_);
        if (!bulk_.closed()) return;
        late = bulk_.take_expired(Clock::now());
        for (auto& seated : bulk_.open()) seat_read(lock, std::move(seated));
    }
    fail(late, no_turn_error());
}

// BEGIN IMMEDIATE, waiting for a lock held from outside until the first write's
// busy time has run out. Writes that waited for the same lock as long fail with it,
// as they would have on their own.
Result<void> Pool::Impl::take_write_lock(Connection& conn, WriteWaiter& first) {
    Clock::time_point deadline;
    {
        std::lock_guard lock(mutex_);
        deadline = writes_.lock_wait_begins(first, Clock::now());
        reaper_cv_.notify_one();  // the waiting writes' clocks run from now
    }
    auto begun = conn.begin_immediate(deadline);
    std::vector<WriteWaiter> locked_out;
    {
        std::lock_guard lock(mutex_);
        if (begun) {
            writes_.lock_taken();
        } else {
            locked_out =
                writes_.take_locked_out(begun.error().kind == Kind::busy ? deadline : Clock::time_point::min());
        }
    }
    fail(locked_out, lock_timeout_error());
    return begun;
}

// The next of the `left` small writes that were waiting when the turn took the
// lock; a write whose time ran out meanwhile fails as it would have waiting.
std::optional<Pool::WriteJob> Pool::Impl::next_write(std::size_t& left) {
    WriteQueue::Expired late;
    std::optional<WriteJob> next;
    {
        std::lock_guard lock(mutex_);
        late = writes_.take_expired(Clock::now());
        left = std::min(left, writes_.small_waiting());
        if (left > 0) {
            --left;
            if (auto waiting = writes_.next_small()) next = std::move(waiting->job);
        }
    }
    fail(late);
    return next;
}

void Pool::Impl::pass_write_turn() {
    WriteQueue::Expired late;
    {
        Lock lock(mutex_);
        writing_ = false;
        if (!stopping_) start_write_turn(lock, late);
    }
    fail(late);
}

// A long read with its seat borrows a connection now, like any other job; when it
// is answered, in whatever way, its seat goes to the next.
void Pool::Impl::seat_read(Lock& lock, SeatWaiter read) {
    Job seated = [self = weak_from_this(), company = std::move(read.company), job = std::move(read.job)](
                     Connection* conn, const StorageError* error) mutable {
        AtExit pass{[&] {
            if (auto pool = self.lock()) pool->give_back_seat(company);
        }};
        job(conn, error);
    };
    auto enqueued = Clock::now();
    queue_.push_back({std::move(seated), enqueued, later(enqueued, limits_.acquire_timeout), false});
    dispatch(lock);
}

// The seat goes to the next long read; the last to end while the seats are closed
// for the log's restart brings the writer back for it, when no turn of its runs.
void Pool::Impl::give_back_seat(const std::string& company) {
    std::vector<SeatWaiter> late;
    WriteQueue::Expired writes_late;
    {
        Lock lock(mutex_);
        late = bulk_.take_expired(Clock::now());
        auto seated = bulk_.give_back(company);
        if (!stopping_) {
            for (auto& next : seated) seat_read(lock, std::move(next));
            // Without a turn of the writer running, none waits: this starts the
            // writer's own turn when the seats are closed and this was the last.
            if (!writing_) start_write_turn(lock, writes_late);
        }
    }
    fail(late, no_turn_error());
    fail(writes_late);
}

// Wakes idle workers for waiting jobs and opens connections for the jobs that no
// idle or opening connection will take.
void Pool::Impl::dispatch(Lock& lock) {
    while (queue_.size() > woken_ && !waiting_.empty()) wake_last_idle(lock);
    while (!stopping_ && queue_.size() > idle_ + opening_ && live_ < limits_.max_connections) spawn(lock);
}

void Pool::Impl::wake_last_idle(Lock&) {
    waiting_.back()->notify_one();
    waiting_.pop_back();
    ++woken_;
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
    auto opened = open_slot();
    if (!opened) return open_failed(number, opened.error());
    Slot slot = std::move(*opened);
    {
        std::lock_guard lock(mutex_);
        --opening_;
        ++idle_;
    }
    auto unserved = serve_until_closed(slot);
    // A connection to a file no longer at the path must not remove the "-wal" and
    // "-shm" of the file there now.
    if (watch_ && file_identity(options_.filename) != slot.file) slot.conn->keep_companion_files();
    // Closed before it stops counting, so no more than the limit are ever open.
    slot.conn.reset();
    retire(number, std::move(unserved));
}

Result<Slot> Pool::Impl::open_slot() {
    auto options = options_;
    // Once the file existed, a missing one is a lost file, not one to create: a new
    // empty database would have no schema.
    if (watch_ && watch_->ever_opened()) options.create_if_missing = false;
    if (watch_ && expects_writes_) restore_write_right_of_companions(options_.filename);
    auto conn = Connection::open(options, read_warnings_);
    if (!conn) return std::unexpected(conn.error());
    std::optional<FileIdentity> file;
    if (watch_) {
        file = file_identity(options_.filename);
        if (!file)
            return storage_error(
                Kind::open, fmt::format("the database file \"{}\" vanished while it was opened", options_.filename));
        watch_->opened(*file);
    }
    auto now = Clock::now();
    return Slot{std::move(*conn), now, now, file};
}

// Serves jobs until the connection is to close; returns a job it took but found
// itself unfit to serve.
std::optional<Waiter> Pool::Impl::serve_until_closed(Slot& slot) {
    bool fresh = true;
    while (auto waiter = next_job(slot)) {
        // A connection that has not served yet may still have waited since it opened.
        if (fresh ? !fits_file(slot) : !usable(slot)) return waiter;
        fresh = false;
        serve(slot, *waiter);
        waiter.reset();
        if (Clock::now() - slot.created > limits_.max_lifetime || cannot_write(slot)) return std::nullopt;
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
        std::condition_variable job_waiting;
        waiting_.push_back(&job_waiting);
        job_waiting.wait_until(lock, expiry);
        // Still on the list: its wait ended by itself. Else it was woken.
        if (auto self = std::ranges::find(waiting_, &job_waiting); self != waiting_.end())
            waiting_.erase(self);
        else
            --woken_;
    }
    --idle_;
    return std::nullopt;
}

// The check before an idle connection is handed out again; only one that has been
// idle for a while is pinged.
bool Pool::Impl::usable(Slot& slot) const {
    const auto now = Clock::now();
    if (now - slot.created > limits_.max_lifetime || !fits_file(slot)) return false;
    return now - slot.idle_since <= limits_.ping_after || slot.conn->ping();
}

bool Pool::Impl::fits_file(const Slot& slot) const { return on_pool_file(slot) && !cannot_write(slot); }

// False for a connection to a file that is no longer at the pool's path: writes to
// it would be lost.
bool Pool::Impl::on_pool_file(const Slot& slot) const {
    if (!watch_) return true;
    auto file = watch_->current(Clock::now());
    return file && slot.file == *file;
}

// A connection that SQLite opened read-only while the file was not writable stays
// so after the file is writable again; then it is closed, and the next one opens
// read-write. While the file is still read-only it is kept: a new connection would
// be read-only as well, and SQLite cannot close the descriptor of a closed
// connection while others hold locks on the file, so every reopening would keep
// one more descriptor open.
bool Pool::Impl::cannot_write(const Slot& slot) const {
    if (!expects_writes_ || !watch_ || !slot.conn->refuses_writes()) return false;
    restore_write_right_of_companions(options_.filename);
    if (!writable_now(options_.filename)) return false;
    log::warn(pool_log_target,
              "a database connection opened while the file was read-only cannot write; closed, "
              "the next one opens read-write");
    return true;
}

void Pool::Impl::serve(Slot& slot, Waiter& waiter) const {
    auto waited = Clock::now() - waiter.enqueued;
    if (waited > limits_.slow_acquire)
        log::warn(pool_log_target, "acquired connection, but time to acquire exceeded slow threshold elapsed={}ms",
                  std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
    slot.conn->allow_writes(waiter.writes);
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
        auto now = Clock::now();
        auto expired = take_expired(queue_, now);
        auto writes_late = writes_.take_expired(now);
        auto bulk_late = bulk_.take_expired(now);
        if (!expired.empty() || !writes_late.empty() || !bulk_late.empty()) {
            lock.unlock();
            fail(expired, acquire_timeout_error());
            fail(writes_late);
            fail(bulk_late, no_turn_error());
            expired.clear();
            writes_late = {};
            bulk_late.clear();
            lock.lock();
            continue;
        }
        auto next = Clock::time_point::max();
        for (const auto& waiter : queue_) next = std::min(next, waiter.deadline);
        next = std::min(next, writes_.next_deadline().value_or(next));
        next = std::min(next, bulk_.next_deadline().value_or(next));
        if (!finished_.empty() || stopping_) continue;
        if (next == Clock::time_point::max()) {
            reaper_cv_.wait(lock);
        } else {
            reaper_cv_.wait_until(lock, next);
        }
    }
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
    std::vector<WriteWaiter> pending_writes;
    std::vector<SeatWaiter> pending_reads;
    {
        Lock lock(mutex_);
        stopping_ = true;
        for (auto& waiter : queue_) pending.push_back(std::move(waiter));
        queue_.clear();
        pending_writes = writes_.take_all();
        pending_reads = bulk_.take_all();
        while (!waiting_.empty()) wake_last_idle(lock);
        reaper_cv_.notify_all();
    }
    fail(pending, closed_error());
    fail(pending_writes, closed_error());
    fail(pending_reads, closed_error());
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

void Pool::close() { impl_->shutdown(); }

void Pool::submit(Job job) { impl_->submit(std::move(job), Turn{}); }

void Pool::submit(Job job, Turn turn) { impl_->submit(std::move(job), turn); }

void Pool::submit_write(WriteJob job, WriteSize size) { impl_->submit_write(std::move(job), size); }

WriteSize Pool::size_of(std::int64_t rows) const {
    return rows < impl_->large_write_rows() ? WriteSize::small : WriteSize::large;
}

Pool::Turn Pool::turn_of(std::string company, std::int64_t rows) const {
    return {rows < impl_->bulk_rows() ? Turn::Kind::none : Turn::Kind::bulk, std::nullopt, false, std::move(company)};
}

std::size_t Pool::open_connections() const { return impl_->open_connections(); }

std::size_t Pool::idle_connections() const { return impl_->idle_connections(); }

Pool::Seats Pool::bulk_seats() const { return impl_->bulk_seats(); }

Result<std::shared_ptr<Pool>> Pool::open(std::string_view url, PoolLimits limits) {
    auto options = parse_database_url(url);
    if (!options) return std::unexpected(options.error());
    return open(std::move(*options), limits);
}

Result<std::shared_ptr<Pool>> Pool::open(OpenOptions options, PoolLimits limits) {
    // The first connection may wait for the file's lock as it opens (a new file's
    // log is set up under it), and on a busy disk that alone can outlast a short
    // acquire timeout; it is given the busy timeout when that is the longer.
    const auto first_open = std::max(limits.acquire_timeout, options.busy_timeout);
    auto impl = std::make_shared<Impl>(std::move(options), limits);
    try {
        impl->start();
    } catch (const std::system_error& e) {
        return storage_error(Kind::other, fmt::format("could not start the connection pool: {}", e.what()));
    }
    std::shared_ptr<Pool> pool(new Pool(std::move(impl)));
    // One connection, opened with its pragmas and left idle: the file exists and is
    // known to open before anything else uses it.
    auto checked = pool->run_job_sync([](Connection&) -> Result<void> { return {}; },
                                      Turn{Turn::Kind::none, later(Clock::now(), first_open), true, {}});
    if (!checked) return std::unexpected(checked.error());
    return pool;
}

}  // namespace quorvane::storage
