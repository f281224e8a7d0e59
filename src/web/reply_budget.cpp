/*
 * Counts the bytes of large replies under one mutex and refuses a reply that does not fit.
 * Admission hands out a Claim sharing ownership of the budget, which must therefore live in a
 * shared_ptr; releasing the claim subtracts its bytes and queues a heap trim.
 */
#include "web/reply_budget.hpp"

#include <malloc.h>

#include <boost/asio/post.hpp>

namespace quorvane::web {

ReplyBudget::ReplyBudget(std::size_t large_reply, std::size_t budget, boost::asio::any_io_executor trim_executor)
    : large_reply_(large_reply), budget_(budget), trim_executor_(std::move(trim_executor)) {}

std::optional<ReplyBudget::Claim> ReplyBudget::admit(std::size_t bytes) {
    if (bytes < large_reply_) return Claim{};
    std::lock_guard lock(mutex_);
    // The min stops the unsigned subtraction from wrapping when more than the budget is in flight:
    // with a budget of 100 and 130 in flight, the room left is 0.
    if (in_flight_ > 0 && bytes > budget_ - std::min(budget_, in_flight_)) return std::nullopt;
    in_flight_ += bytes;
    return Claim{shared_from_this(), bytes};
}

std::size_t ReplyBudget::in_flight() const {
    std::lock_guard lock(mutex_);
    return in_flight_;
}

void ReplyBudget::give_back(std::size_t bytes) {
    {
        // The lock ends with this scope because trim_soon() takes the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        in_flight_ -= bytes;
    }
    trim_soon();
}

void ReplyBudget::resize(std::size_t from, std::size_t to) {
    std::lock_guard lock(mutex_);
    in_flight_ = in_flight_ - from + to;
}

void ReplyBudget::trim_soon() {
    {
        std::lock_guard lock(mutex_);
        if (trim_queued_) return;
        trim_queued_ = true;
    }
    // glibc keeps freed blocks of the large reply (and of the rows it was made
    // from) in its arenas; one trim after a burst returns them to the system.
    boost::asio::post(trim_executor_, [self = shared_from_this()] {
        {
            std::lock_guard lock(self->mutex_);
            // Cleared before the trim starts, so memory freed while it runs can still queue
            // another one.
            self->trim_queued_ = false;
        }
        malloc_trim(0);
    });
}

ReplyBudget::Claim::Claim(Claim&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

ReplyBudget::Claim& ReplyBudget::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

ReplyBudget::Claim::~Claim() { release(); }

void ReplyBudget::Claim::settle(std::size_t bytes) {
    if (!budget_) return;
    budget_->resize(bytes_, bytes);
    bytes_ = bytes;
}

void ReplyBudget::Claim::release() {
    if (budget_) budget_->give_back(bytes_);
    budget_.reset();
    bytes_ = 0;
}

}  // namespace quorvane::web
