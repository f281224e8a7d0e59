#pragma once
// The start-up sequence: database, seeding, shared state, router, listener.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "http/app_state.hpp"
#include "web/http_server.hpp"

namespace quorvane::web {

// What start-up reads from the environment.
struct StartupConfig {
    std::string database_url;
    bool single_user = false;
    std::string static_dir;
    std::uint16_t port = 8090;
    std::string bind = "127.0.0.1";
    std::optional<std::string> admin_password;
    std::optional<std::string> secret;
    std::optional<std::string> manifest_dir;
    std::optional<std::string> program_data;
    // Worker threads of the runtime; 0 means one per logical processor.
    unsigned threads = 0;
    // Connections and reply memory (not read from the environment).
    ServerLimits limits{};
};

StartupConfig config_from_env();

// A start-up step that failed: `message` is the step's text, `detail` the cause.
struct StartupFailure {
    std::string message;
    std::string detail;
};

class RunningServer {
public:
    virtual ~RunningServer() = default;
    virtual std::uint16_t port() const = 0;  // the port actually bound
    virtual const http::AppState& state() const = 0;
    virtual void wait() = 0;  // blocks until the runtime stops
    virtual void stop() = 0;
};

// Runs steps 1 to 22 of the start-up sequence; the server is serving on return.
std::expected<std::unique_ptr<RunningServer>, StartupFailure> start_server(const StartupConfig& config);

}  // namespace quorvane::web
