// How a coroutine waits for a job of the pool: one piece of code for every job,
// whatever its type, so that callers compile only their job and its result.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <utility>

#include "storage/pool.hpp"

namespace quorvane::storage {

namespace {

// Resumes the coroutine behind `handler` on its own executor. Until then the
// handler owns the coroutine's frame, which the job's results live in.
template <typename Handler>
auto resumer(Handler handler) {
    auto ex = boost::asio::get_associated_executor(handler);
    auto shared = std::make_shared<Handler>(std::move(handler));
    return [ex, shared]() { boost::asio::post(ex, [shared]() { (*shared)(); }); };
}

}  // namespace

boost::asio::awaitable<void> Pool::await_job(Job job, Turn turn) {
    // The initiation is a named local: GCC 12 copies a capturing temporary inside a
    // co_await expression byte for byte and destroys it twice.
    auto initiation = [this, turn, &job](auto handler) {
        submit(
            [job = std::move(job), resume = resumer(std::move(handler))](Connection* conn,
                                                                         const StorageError* error) mutable {
                job(conn, error);
                resume();
            },
            turn);
    };
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(std::move(initiation),
                                                                                       boost::asio::use_awaitable);
}

boost::asio::awaitable<void> Pool::await_write(WriteJob job, WriteSize size) {
    // A named local, as in await_job.
    auto initiation = [this, size, &job](auto handler) {
        submit_write(
            {std::move(job.work),
             [answer = std::move(job.answer), resume = resumer(std::move(handler))](const StorageError* error) mutable {
                 answer(error);
                 resume();
             }},
            size);
    };
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(std::move(initiation),
                                                                                       boost::asio::use_awaitable);
}

}  // namespace quorvane::storage
