#pragma once
// Drives one coroutine from a test.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <list>
#include <mutex>

namespace quorvane::testing {

namespace detail {

// The calling thread's io_context, kept until the process ends, also after its
// thread has ended: the pool thread that posts a coroutine's last completion (a
// database connection, the render pool) may still be inside that post, waking
// the io_context, when run() returns, so one destroyed then is destroyed under it.
inline boost::asio::io_context& thread_io_context() {
    static std::mutex guard;
    static std::list<boost::asio::io_context> kept;
    thread_local boost::asio::io_context* mine = [] {
        std::lock_guard lock(guard);
        return &kept.emplace_back();
    }();
    return *mine;
}

}  // namespace detail

// Runs one coroutine to its end on the calling thread and returns its value.
template <typename T>
T run_async(boost::asio::awaitable<T> task) {
    auto& io = detail::thread_io_context();
    io.restart();
    auto future = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
    io.run();
    return future.get();
}

}  // namespace quorvane::testing
