/*
 * Runs coroutines whose exceptions are logged instead of lost. spawn_reported() starts work once
 * and reports how it failed; restarting() runs a coroutine again after each exception, with a
 * pause between, until it returns normally.
 */
#include "common/spawn.hpp"

#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/log.hpp"

namespace quorvane {

namespace asio = boost::asio;

std::string exception_text(const std::exception_ptr& thrown) {
    // An exception_ptr can only be inspected by rethrowing it, so `thrown` must not be null.
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void spawn_reported(const asio::any_io_executor& executor, asio::awaitable<void> work, Spawned what,
                    std::function<void()> after_throw) {
    asio::co_spawn(executor, std::move(work),
                   [what = std::move(what), after_throw = std::move(after_throw)](std::exception_ptr thrown) {
                       // Null means the work finished normally; after_throw is then not called.
                       if (!thrown) return;
                       log::error(what.log_target, "{} ended by an exception: {}", what.name, exception_text(thrown));
                       if (after_throw) after_throw();
                   });
}

asio::awaitable<void> restarting(std::function<asio::awaitable<void>()> run, Spawned what,
                                 std::chrono::milliseconds pause) {
    asio::steady_timer timer{co_await asio::this_coro::executor};
    while (true) {
        // Kept outside the handler because co_await is not allowed inside a catch block, and the
        // pause below needs it.
        std::exception_ptr thrown;
        try {
            co_await run();
            co_return;
        } catch (...) {
            thrown = std::current_exception();
        }
        log::error(what.log_target, "{} ended by an exception: {}; started again in {} ms", what.name,
                   exception_text(thrown), pause.count());
        timer.expires_after(pause);
        // as_tuple returns a wait error as a value, ignored here, instead of throwing it out of
        // the loop.
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

}  // namespace quorvane
