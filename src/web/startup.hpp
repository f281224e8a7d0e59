#pragma once
// The start-up sequence: database, seeding, shared state, router, listener.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "http/app_state.hpp"
#include "web/startup_config.hpp"

namespace quorvane::web {

// A start-up step that failed: `message` is the step's text, `detail` the cause.
struct StartupFailure {
    std::string message;
    std::string detail;
};

// The configuration from the environment (env_config.hpp); the failure of a
// setting of the server's own that does not read.
std::expected<StartupConfig, StartupFailure> config_from_env();

class RunningServer {
public:
    virtual ~RunningServer() = default;
    virtual std::uint16_t port() const = 0;  // the port actually bound
    virtual const http::AppState& state() const = 0;
    // The bytes of request bodies being read now (claimed from the bodies' budget).
    virtual std::size_t body_bytes_in_flight() const = 0;
    // The bytes of bodies' texts kept for later bodies now (beside those in flight).
    virtual std::size_t body_bytes_kept() const = 0;
    // The bytes of large replies being written now (claimed from the replies' budget).
    virtual std::size_t reply_bytes_in_flight() const = 0;
    // The bytes large replies' files hold now, the most they held at once, and
    // how many such files are open now.
    virtual std::uint64_t reply_file_bytes() const = 0;
    virtual std::uint64_t reply_file_peak() const = 0;
    virtual std::size_t reply_files_open() const = 0;
    // Request bodies waiting for room in the bodies' budget now.
    virtual std::size_t bodies_waiting_for_room() const = 0;
    // Connections waiting for their clients now.
    virtual std::size_t connections_waiting() const = 0;
    // Connections writing a reply that their client takes too slowly now.
    virtual std::size_t slow_replies() const = 0;
    // The bytes read from clients so far (by the connections that hold a slot).
    virtual std::uint64_t bytes_read() const = 0;
    virtual void wait() = 0;  // blocks until the runtime stops
    virtual void stop() = 0;
};

// Starts the server: opens, migrates and seeds the database, loads the key,
// starts the scheduler, binds the listener and writes the discovery manifest;
// the server is serving on return.
std::expected<std::unique_ptr<RunningServer>, StartupFailure> start_server(const StartupConfig& config);

}  // namespace quorvane::web
