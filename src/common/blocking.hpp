#pragma once
// Runs blocking work (file reads, outgoing HTTP, password hashing) on the pool for
// blocking work and resumes the calling coroutine on its own executor: with the
// work's value, and with its exception, which is rethrown there. So whatever the
// caller does next (the router's barrier answering 500, the connection writing a
// reply) runs where it would have run had the work been done in place, never on a
// thread of the blocking pool.
//
//   auto bytes = co_await run_blocking(state.blocking, [&] { return read_file(path); });
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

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
    using Result = std::invoke_result_t<F&>;
    auto home = co_await boost::asio::this_coro::executor;
    co_await switch_to(blocking);
    // The way home is a co_await, which a handler cannot hold: the exception is
    // kept and thrown again once home.
    std::exception_ptr thrown;
    if constexpr (std::is_void_v<Result>) {
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
        co_await switch_to(home);
        if (thrown) std::rethrow_exception(thrown);
    } else {
        std::optional<Result> result;
        try {
            result.emplace(work());
        } catch (...) {
            thrown = std::current_exception();
        }
        co_await switch_to(home);
        if (thrown) std::rethrow_exception(thrown);
        co_return std::move(*result);
    }
}

}  // namespace quorvane
