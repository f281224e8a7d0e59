/*
 * Runs the periodic work as one coroutine that waits on a timer, does a tick and then reads how
 * long to wait next. Because the loop awaits each tick before it sets the timer again, ticks of
 * one loop do not overlap, and the interval counts from the end of a tick. Within a tick the work
 * is done in sequence, so a slow company delays those after it. The Scheduler object and the loop
 * both hold Shared, through which stop() reaches the loop with a flag and a timer cancel.
 */
#include "api/scheduler.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

#include "access/service.hpp"
#include "common/log.hpp"
#include "common/spawn.hpp"
#include "connectors/service.hpp"
#include "dunning/service.hpp"
#include "outgoing/call.hpp"
#include "recurring/schedule_rules.hpp"
#include "recurring/service.hpp"
#include "storage/setting_reader.hpp"

namespace quorvane::api {

namespace asio = boost::asio;

// Owned jointly by the Scheduler and the running loop, so the timer and the state stay alive until
// the last of them lets go. The timer also carries the executor, which start() and stop() get back
// from it.
struct Scheduler::Shared {
    Shared(asio::any_io_executor executor, std::shared_ptr<const http::AppState> state)
        : timer(std::move(executor)), state(std::move(state)) {}

    asio::steady_timer timer;
    std::shared_ptr<const http::AppState> state;
    // Atomic because stop() may set it on one thread while the loop reads it on another.
    std::atomic<bool> stopped{false};
};

namespace {

namespace keys = records::setting_keys;

constexpr std::string_view target = "quorvane_api::scheduler";
constexpr std::chrono::seconds first_tick_delay{10};
// The timer counts nanoseconds in 64 bits; a longer interval waits this long.
constexpr std::uint64_t longest_wait_secs = std::uint64_t{100} * 365 * 24 * 3600;

asio::awaitable<std::chrono::seconds> interval(const http::AppState& state) {
    const auto text = co_await storage::read_setting(*state.pool, "default", keys::scheduler_interval_secs);
    const std::uint64_t secs = recurring::scheduler_interval_secs(text);
    // The cap keeps the wait within the timer's range: 100 years is 3,153,600,000 seconds, or
    // about 3.2e18 nanoseconds, below the 64-bit limit of about 9.2e18.
    co_return std::chrono::seconds(static_cast<std::int64_t>(std::min(secs, longest_wait_secs)));
}

asio::awaitable<void> recurring_step(const http::AppState& state, const std::string& company) {
    // Asked again at each tick, for this company's own setting.
    if (!co_await storage::read_setting(*state.pool, company, keys::recurring_auto)) co_return;
    auto run = co_await recurring::run_recurring_for_company(state, company);
    // Here the run as a whole failed; failures of single items are listed in run->failed below,
    // next to the items that did succeed.
    if (!run) {
        log::warn(target, "scheduler: herhaalfacturen voor {} faalden: {}", company, http::debug_text(run.error()));
        co_return;
    }
    for (const auto& failure : run->failed)
        log::warn(target, "scheduler: herhaalfacturen voor {} faalden: {}", company, http::debug_text(failure.error));
    if (!run->items.empty())
        log::info(target, "scheduler: {} herhaalfactu(u)r(en) gegenereerd voor {}", run->items.size(), company);
}

asio::awaitable<void> dunning_step(const http::AppState& state, const std::string& company) {
    if (!co_await storage::read_setting(*state.pool, company, keys::dunning_auto)) co_return;
    auto run = co_await dunning::run_dunning_for_company(state, company);
    if (!run) {
        log::warn(target, "scheduler: aanmaningen voor {} faalden: {}", company, http::debug_text(run.error()));
        co_return;
    }
    // The two counts are reported separately: 3 sent and 1 failed gives a WARN with 1 and an INFO
    // with 3, and a run with nothing to do logs nothing.
    if (run->failed > 0) log::warn(target, "scheduler: {} aanmaning(en) voor {} niet verstuurd", run->failed, company);
    if (run->sent > 0) log::info(target, "scheduler: {} aanmaning(en) verstuurd voor {}", run->sent, company);
}

// The due connector synchronisations of every company, one after the other; a
// due list that cannot be read gives no work.
asio::awaitable<void> sync_step(const http::AppState& state) {
    auto due = co_await connectors::due_integrations(state);
    if (!due) co_return;
    for (const auto& integration : *due) {
        auto run = co_await connectors::sync_and_record(state, integration.company_id, integration.id);
        // A failed synchronisation is logged and the loop goes on with the next one. A run that
        // processed nothing leaves no line.
        if (!run) {
            log::warn(target, "scheduler: {} sync {}/{} faalde: {}", integration.provider, integration.company_id,
                      integration.id, http::debug_text(run.error()));
        } else if (run->processed > 0) {
            log::info(target, "scheduler: {} sync {}/{}: {}", integration.provider, integration.company_id,
                      integration.id, outgoing::body_for_log(run->note));
        }
    }
}

// One company after the other, then the due synchronisations; a company list
// that cannot be read gives no company work.
asio::awaitable<void> tick(const http::AppState& state) {
    auto companies = co_await access::company_ids(*state.pool);
    if (companies)
        for (const auto& company : *companies) {
            co_await recurring_step(state, company);
            co_await dunning_step(state, company);
        }
    co_await sync_step(state);
}

asio::awaitable<void> loop(std::shared_ptr<Scheduler::Shared> shared) {
    std::chrono::seconds wait = first_tick_delay;
    for (;;) {
        // Set anew on each round, since a timer that has expired does not start again by itself.
        shared->timer.expires_after(wait);
        boost::system::error_code ignored;
        // A cancelled wait arrives as an error code here instead of as an exception. The code is
        // ignored because the flag below, not the reason for waking, decides whether to go on.
        co_await shared->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (shared->stopped) co_return;
        // Keeps an exception from one tick from ending the loop; the rest of that tick is skipped
        // and the next one comes after the usual interval.
        try {
            co_await tick(*shared->state);
        } catch (const std::exception& e) {
            log::error(target, "scheduler: tick afgebroken: {}", e.what());
        }
        // Outside the try: an exception here leaves the loop and is left to the restart arranged
        // in start(), after which the first wait is ten seconds again.
        wait = co_await interval(*shared->state);
    }
}

}  // namespace

Scheduler::Scheduler(asio::any_io_executor executor, std::shared_ptr<const http::AppState> state)
    : shared_(std::make_shared<Shared>(std::move(executor), std::move(state))) {}

// Asks the loop to stop but does not wait for it; a tick in progress can outlive this object
// because the loop holds its own reference to Shared.
Scheduler::~Scheduler() { stop(); }

void Scheduler::start(std::function<void()> cannot_restart) {
    const Spawned what{target, "the scheduler"};
    // The lambda is a factory: each restart calls it for a new loop over the same Shared, so a
    // stop() made in between is still seen.
    spawn_reported(shared_->timer.get_executor(), restarting([shared = shared_] { return loop(shared); }, what), what,
                   std::move(cannot_restart));
}

void Scheduler::stop() {
    // The flag is set before the cancel is posted, so that a loop woken by the cancel finds it
    // set.
    shared_->stopped = true;
    // Posted to the timer's executor, as an asio timer must not be used from several threads at
    // once. The captured pointer keeps the timer alive until the cancel has run.
    asio::post(shared_->timer.get_executor(), [shared = shared_] { shared->timer.cancel(); });
}

}  // namespace quorvane::api
