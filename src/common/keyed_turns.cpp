/*
 * Queues coroutines per key under one mutex. take() either claims a free key or parks a resume
 * callback in the key's queue, and destroying the resulting Turn calls pass_on(), which wakes the
 * front waiter or erases the key.
 */
#include "common/keyed_turns.hpp"

#include <memory>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvane {

namespace asio = boost::asio;

// The moved-from Turn loses its owner, so only one destructor passes the key on.
KeyedTurns::Turn::Turn(Turn&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}

KeyedTurns::Turn::~Turn() {
    if (owner_) owner_->pass_on(key_);
}

asio::awaitable<KeyedTurns::Turn> KeyedTurns::take(std::string key) {
    // Named: GCC 12 mishandles capturing temporaries inside co_await.
    auto initiation = [this, &key](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        // Shared ownership lets the posted lambda be copied even when the handler is move-only.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        std::move_only_function<void()> resume = [executor, shared] {
            asio::post(executor, [shared] { std::move(*shared)(); });
        };
        std::unique_lock lock(mutex_);
        auto [entry, free] = waiting_.try_emplace(key);
        // An existing entry means the key is held, even if its queue is empty.
        if (!free) {
            entry->second.push_back(std::move(resume));
            return;
        }
        lock.unlock();
        resume();
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiation), asio::use_awaitable);
    co_return Turn(this, std::move(key));
}

void KeyedTurns::pass_on(const std::string& key) {
    std::move_only_function<void()> next;
    {
        std::lock_guard lock(mutex_);
        auto entry = waiting_.find(key);
        if (entry == waiting_.end()) return;
        if (entry->second.empty()) {
            waiting_.erase(entry);
            return;
        }
        // Taken out under the lock but called after it, so posting never runs with the mutex held.
        next = std::move(entry->second.front());
        entry->second.pop_front();
    }
    // The key stays held: the turn is now the waiter's.
    next();
}

}  // namespace quorvane
