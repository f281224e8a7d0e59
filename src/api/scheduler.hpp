#pragma once
// The background scheduler. Ten seconds after start, and then again
// `scheduler_interval_secs` (company "default", at least 60) after each tick has
// ended, a tick runs for every company but "system" in turn: its due recurring
// invoices when its `recurring_auto` is "true", then its due dunning letters by
// e-mail when its `dunning_auto` is "true"; after the companies, every connector
// integration whose sync interval has passed. A failure is logged (target
// quorvane_api::scheduler) and never ends the ticks; an exception that ends them
// is logged as one ERROR line, and the ticks start again a second later (the
// first one ten seconds after that).
//
//   api::Scheduler scheduler(io.get_executor(), state);
//   scheduler.start(stop_server);   // returns at once; the ticks run on the executor
//   scheduler.stop();    // no tick starts after this
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "http/app_state.hpp"

namespace quorvane::api {

class Scheduler {
public:
    Scheduler(boost::asio::any_io_executor executor, std::shared_ptr<const http::AppState> state);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // `cannot_restart` runs when the ticks end by an exception and cannot be
    // started again (the restart itself failed).
    void start(std::function<void()> cannot_restart = {});
    // Ends the wait; a tick in progress runs to its end. Safe from any thread.
    void stop();

    // What the running loop shares with this object.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quorvane::api
