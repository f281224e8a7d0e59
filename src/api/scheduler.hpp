#pragma once
// The background scheduler. Ten seconds after start, and then again
// `scheduler_interval_secs` (company "default", at least 60) after each tick has
// ended, a tick runs for every company but "system" in turn: its due recurring
// invoices when its `recurring_auto` is "true", then its due dunning letters by
// e-mail when its `dunning_auto` is "true"; after the companies, every connector
// integration whose sync interval has passed. A failure is logged (target
// quorvane_api::scheduler) and never ends the ticks.
//
//   api::Scheduler scheduler(io.get_executor(), state);
//   scheduler.start();   // returns at once; the ticks run on the executor
//   scheduler.stop();    // no tick starts after this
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

    void start();
    // Ends the wait; a tick in progress runs to its end. Safe from any thread.
    void stop();

    // What the running loop shares with this object.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quorvane::api
