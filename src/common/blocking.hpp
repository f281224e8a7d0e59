#pragma once
// Runs blocking work (file reads, outgoing HTTP, password hashing) on the pool for
// blocking work and resumes the calling coroutine on its own executor.
//
//   auto bytes = co_await run_blocking(state.blocking, [&] { return read_file(path); });
#include <type_traits>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvane {

// Moves the running coroutine onto `executor`. Binding the token is what moves
// it: a plain post(executor, use_awaitable) resumes on the coroutine's own executor.
inline boost::asio::awaitable<void> switch_to(boost::asio::any_io_executor executor) {
    // Named token: GCC 12 mishandles owning temporaries inside co_await.
    auto token = boost::asio::bind_executor(executor, boost::asio::use_awaitable);
    co_await boost::asio::post(std::move(token));
}

template <typename F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(boost::asio::any_io_executor blocking, F work) {
    auto home = co_await boost::asio::this_coro::executor;
    co_await switch_to(blocking);
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        work();
        co_await switch_to(home);
    } else {
        auto result = work();
        co_await switch_to(home);
        co_return result;
    }
}

}  // namespace quorvane
