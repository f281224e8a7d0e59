#pragma once
// The memory held by large replies while they are written. A client that reads
// slowly keeps its reply in memory until the write time-out; so each reply of
// `large_reply` bytes or more claims its size from a budget shared by every
// connection, and a reply that finds the budget spent is not sent (the caller
// answers 503 instead). One large reply is always admitted when none is in flight,
// so a reply above the whole budget still goes out on a quiet server. When a large
// reply is done its freed memory is handed back to the system, off the I/O threads.
//
//   auto claim = budget->admit(reply.body().size());
//   if (!claim) reply = busy_reply();
//
// A reply whose size is known only roughly before it is built claims its
// estimate, and settles the claim to the real size once it is built:
//
//   auto claim = budget->admit(estimate);            // before building
//   ...; claim->settle(reply.body().size());         // after
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

namespace quorvane::web {

class ReplyBudget : public std::enable_shared_from_this<ReplyBudget> {
public:
    // `trim_executor` runs the hand-back to the system (the blocking pool).
    ReplyBudget(std::size_t large_reply, std::size_t budget, boost::asio::any_io_executor trim_executor);

    // Holds a reply's share of the budget until destroyed (after the reply itself).
    class Claim {
    public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        ~Claim();
        // Holds `bytes` from now on, whatever the budget has left: the reply is
        // built already. A claim that holds nothing stays empty.
        void settle(std::size_t bytes);
        // Whether the claim holds a share of the budget.
        bool holds() const { return budget_ != nullptr; }

    private:
        friend class ReplyBudget;
        Claim(std::shared_ptr<ReplyBudget> budget, std::size_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
        void release();
        std::shared_ptr<ReplyBudget> budget_;
        std::size_t bytes_ = 0;
    };

    // The claim of a reply of `bytes`; empty when it is large and the budget is
    // spent. A small reply gets a claim that holds nothing.
    std::optional<Claim> admit(std::size_t bytes);

    std::size_t in_flight() const;
    // Hands freed memory back to the system soon, off the calling thread (after a
    // large reply that was refused has been freed).
    void trim_soon();

private:
    void give_back(std::size_t bytes);
    void resize(std::size_t from, std::size_t to);

    const std::size_t large_reply_;
    const std::size_t budget_;
    boost::asio::any_io_executor trim_executor_;
    mutable std::mutex mutex_;
    std::size_t in_flight_ = 0;
    bool trim_queued_ = false;
};

}  // namespace quorvane::web
