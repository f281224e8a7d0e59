#pragma once
// Coroutines that nothing awaits (a connection, its clock, the listener, the
// scheduler, a webhook delivery), started so that an exception that ends one is
// never lost: it is logged as one ERROR line that names what ended. A coroutine
// that must not stay ended (the listener's accept loop, the scheduler's ticks)
// runs inside restarting(), which starts it again after a pause.
//
//   spawn_reported(socket.get_executor(), serve(...), {log_target, "connection from " + peer});
//   spawn_reported(executor, restarting([&] { return ticks(); }, {target, "the scheduler"}),
//                  {target, "the scheduler"}, [] { ... give up: stop the server ... });
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace quorvane {

// What a spawned coroutine is, for its ERROR line: the log target and a name
// that says what ended ("the listener", "connection from 127.0.0.1:50412").
struct Spawned {
    std::string_view log_target;
    std::string name;
};

// The text of a caught exception: its what(), or "unknown exception".
std::string exception_text(const std::exception_ptr& thrown);

// Starts `work` on `executor`. When an exception ends it, its frame is gone (what
// it owned is let go), one ERROR line "<name> ended by an exception: <text>" is
// written, and then `after_throw` runs, if given.
void spawn_reported(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> work, Spawned what,
                    std::function<void()> after_throw = {});

// Runs the coroutine `run` makes until one returns; each one that an exception
// ends is told in one ERROR line "<name> ended by an exception: <text>; started
// again in <pause>", and a new one is made after `pause`.
boost::asio::awaitable<void> restarting(std::function<boost::asio::awaitable<void>()> run, Spawned what,
                                        std::chrono::milliseconds pause = std::chrono::seconds(1));

}  // namespace quorvane
