#pragma once
// The shared application state: built once at start, then only read.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "common/keyed_turns.hpp"
#include "http/key_memory.hpp"
#include "http/login_limiter.hpp"
#include "storage/pool.hpp"

namespace boost::asio {
class thread_pool;
}

namespace quorvane::http {

struct AppState {
    std::shared_ptr<storage::Pool> pool;
    std::shared_ptr<LoginLimiter> login_limiter;
    // The API keys whose secret was checked once (access's key check and revoke).
    std::shared_ptr<KeyMemory> api_keys = std::make_shared<KeyMemory>(api_keys_remembered);
    std::array<std::uint8_t, 32> secret_key{};
    std::chrono::system_clock::time_point started_at;
    bool single_user = false;
    // Executor of the pool for blocking work (file reads, outgoing HTTP, hashing).
    boost::asio::any_io_executor blocking;
    // The threads that draw PDFs (documents' render_off_io): CPU work kept off the
    // I/O threads and the blocking pool. Made at start-up; the server lets the
    // draws in flight finish and joins them before its io_context goes.
    std::shared_ptr<boost::asio::thread_pool> render_pool;
    // Work that must not overlap itself, one turn per key ("recurring:<company>").
    std::shared_ptr<KeyedTurns> run_turns = std::make_shared<KeyedTurns>();
    // Where the family's discovery manifests are (ZOLV_MANIFEST_DIR, ...).
    std::filesystem::path manifest_dir;
};

}  // namespace quorvane::http
