#pragma once
// One holder at a time per key, for coroutines: whoever takes a key that is held
// waits, without blocking a thread, until the turns before it have ended; turns
// pass on in the order they were asked for.
//
//   auto turn = co_await turns.take("recurring:" + company);
//   ...   // the turn ends when `turn` is destroyed
//
// The object must outlive every turn taken from it.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace quorvane {

class KeyedTurns {
public:
    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        friend class KeyedTurns;
        Turn(KeyedTurns* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
        KeyedTurns* owner_;
        std::string key_;
    };

    boost::asio::awaitable<Turn> take(std::string key);

private:
    // Hands the key to the next waiter, or frees it when nobody waits.
    void pass_on(const std::string& key);

    std::mutex mutex_;
    // A key is present while its turn is held; its queue holds the waiters.
    std::map<std::string, std::deque<std::move_only_function<void()>>> waiting_;
};

}  // namespace quorvane
