// The writer's queues: the order in which small and large writes get their turns,
// and the two clocks that end a wait (the turn's, and the busy time of a lock
// held from outside).
#include "storage/pool_write_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::storage {
namespace {

using namespace std::chrono_literals;
using Clock = WriteQueue::Clock;

constexpr auto turn_wait = 30s;
constexpr auto busy = 10s;

// Writes whose `answer` records their name, so that the test can tell which one
// the queue handed out.
class Named {
public:
    Pool::WriteJob job(std::string name) {
        return {[](Connection&) { return true; },
                [names = names_, name = std::move(name)](const StorageError*) { names->push_back(name); }};
    }
    // The name of the write `waiting` holds.
    std::string name_of(WriteQueue::Waiting& waiting) {
        waiting.job.answer(nullptr);
        auto name = names_->back();
        names_->pop_back();
        return name;
    }

private:
    std::shared_ptr<std::vector<std::string>> names_ = std::make_shared<std::vector<std::string>>();
};

// Hands out every turn as the pool does (a small turn takes the small writes
// waiting with it) and writes them down as "L1 | S1 S2 | L2".
std::string turns_of(WriteQueue& queue, Named& named) {
    std::string turns;
    while (auto first = queue.next_turn()) {
        if (!turns.empty()) turns += " | ";
        turns += named.name_of(*first);
        if (first->size == WriteSize::small)
            while (auto next = queue.next_small()) turns += " " + named.name_of(*next);
    }
    return turns;
}

// A queue with its writes' names, at a moment `t0`.
class QueueAt : public ::testing::Test {
protected:
    WriteQueue queue{turn_wait, busy};
    Named named;
    const Clock::time_point t0 = Clock::now();
};
using WriteQueueOrder = QueueAt;
using WriteQueueClocks = QueueAt;

TEST(WriteQueueTurns, ASmallWriteWaitsBehindOneLargeWriteAtMost) {
    const struct {
        const char* arrivals;  // in order; "L" a large write, "S" a small one
        const char* turns;
    } cases[] = {
        {"S1 S2 S3", "S1 S2 S3"},
        {"L1 L2 L3", "L1 | L2 | L3"},
        // The statements of a year queued before a colleague's create.
        {"L1 L2 L3 L4 S1", "L1 | S1 | L2 | L3 | L4"},
        {"L1 S1 L2 S2 L3 S3", "L1 | S1 S2 S3 | L2 | L3"},
        // Small writes that came first go first, together.
        {"S1 S2 L1 S3", "S1 S2 S3 | L1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arrivals);
        WriteQueue queue(turn_wait, busy);
        Named named;
        const auto now = Clock::now();
        std::string arrivals = c.arrivals;
        for (std::size_t at = 0; at < arrivals.size(); at += 3) {
            const auto name = arrivals.substr(at, 2);
            queue.push(named.job(name), name[0] == 'L' ? WriteSize::large : WriteSize::small, now);
        }
        EXPECT_EQ(turns_of(queue, named), c.turns);
    }
}

// Small writes keep coming while large ones wait: the large ones still get every
// other turn.
TEST_F(WriteQueueOrder, ARunOfSmallWritesDoesNotHoldALargeOneBack) {
    queue.push(named.job("L1"), WriteSize::large, t0);
    queue.push(named.job("L2"), WriteSize::large, t0);
    std::vector<std::string> order;
    for (int round = 0; round < 3; ++round) {
        queue.push(named.job("S"), WriteSize::small, t0);
        auto turn = queue.next_turn();
        ASSERT_TRUE(turn);
        order.push_back(named.name_of(*turn));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"L1", "S", "L2"}));
}

// A write behind the process's own writes is not failed by the busy time, however
// long they hold the writer: its clock runs only while the writer waits for a
// lock held from outside.
TEST_F(WriteQueueClocks, TheBusyTimeCountsOnlyTheWaitForTheFileLock) {
    queue.push(named.job("first"), WriteSize::large, t0);
    auto first = queue.next_turn();
    ASSERT_TRUE(first);
    EXPECT_EQ(queue.lock_wait_begins(*first, t0), t0 + busy);
    queue.lock_taken();

    // Queued while the first turn runs, longer than the busy time.
    queue.push(named.job("behind"), WriteSize::small, t0 + 1s);
    EXPECT_TRUE(queue.take_expired(t0 + 1s + 2 * busy).empty());

    // Its turn waits for an outside lock: the busy time runs from then.
    auto behind = queue.next_turn();
    ASSERT_TRUE(behind);
    const auto waits = t0 + 1s + 2 * busy;
    EXPECT_EQ(queue.lock_wait_begins(*behind, waits), waits + busy);
}

TEST_F(WriteQueueClocks, WritesWaitingForAnOutsideLockFailWithTheBusyTimeOfTheirOwn) {
    queue.push(named.job("first"), WriteSize::small, t0);
    queue.push(named.job("waiting"), WriteSize::small, t0);
    auto first = queue.next_turn();
    ASSERT_TRUE(first);
    const auto deadline = queue.lock_wait_begins(*first, t0);
    queue.push(named.job("came later"), WriteSize::large, t0 + 3s);

    // The lock wait failed: the write that waited as long fails with it, the
    // one that came later waits on until its own busy time has passed.
    auto locked_out = queue.take_locked_out(deadline);
    ASSERT_EQ(locked_out.size(), 1u);
    EXPECT_EQ(named.name_of(locked_out[0]), "waiting");
    EXPECT_TRUE(queue.take_expired(t0 + 3s + busy - 1ms).empty());
    auto expired = queue.take_expired(t0 + 3s + busy);
    ASSERT_EQ(expired.locked_out.size(), 1u);
    EXPECT_TRUE(expired.no_turn.empty());
    EXPECT_EQ(named.name_of(expired.locked_out[0]), "came later");
    EXPECT_TRUE(queue.empty());
}

// Past the wait for a turn a write fails as one the server is too busy for, not
// as a lock held too long.
TEST_F(WriteQueueClocks, AWriteWithoutATurnInTimeFailsAsNoTurn) {
    queue.push(named.job("waiting"), WriteSize::small, t0);
    EXPECT_TRUE(queue.take_expired(t0 + turn_wait - 1ms).empty());
    EXPECT_EQ(queue.next_deadline(), t0 + turn_wait);
    auto expired = queue.take_expired(t0 + turn_wait);
    ASSERT_EQ(expired.no_turn.size(), 1u);
    EXPECT_TRUE(expired.locked_out.empty());
}

}  // namespace
}  // namespace quorvane::storage
