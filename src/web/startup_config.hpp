#pragma once
// What start-up reads from the environment, and the listener's limits: plain
// values, so that a caller can fill them in without the server's headers.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvane::web {

// What the listener holds at most, so that many clients, or slow ones, cannot
// take the server's memory: beyond a limit a client is answered 503 (a body
// first waits for room, up to its time-out).
struct ServerLimits {
    std::size_t max_connections = 2048;
    std::size_t header_bytes = 8192;            // a larger request head is answered 431
    std::size_t large_reply = 1u << 20;         // a reply this large reserves from the budget
    std::size_t reply_budget = 256u << 20;      // large replies being written, in bytes
    // Large replies that the replies' budget has no room for go on in files, of
    // these many bytes at once (one reply at most half of them).
    std::uint64_t reply_file_bound = std::uint64_t{2} << 30;
    // A reply's next step must be taken by its client within this time.
    std::chrono::steady_clock::duration write_timeout = std::chrono::seconds(60);
    // Request bodies being read, in bytes: a quarter of the replies' budget, room
    // for 32 bodies at the 2 MiB limit at once beside many small ones.
    std::size_t body_budget = 64u << 20;
    // From when a body is asked for, the server keeps it waiting for room this long
    // at most in all, and its client has this long to send it, the waits not counted.
    std::chrono::steady_clock::duration body_timeout = std::chrono::seconds(60);
    // The texts of bodies read are kept for later bodies (within the body budget)
    // until the bodies' budget has been quiet for this long, then freed and the
    // heap handed back.
    std::chrono::steady_clock::duration body_text_hold = std::chrono::seconds(1);
    // At the connection cap, a reply its client took at fewer than `slow_reply_rate`
    // bytes a second over the last `slow_reply_window` gives up its slot.
    std::chrono::steady_clock::duration slow_reply_window = std::chrono::seconds(10);
    std::size_t slow_reply_rate = 4096;
    // At the connection cap, a connection that waits for a new request (just
    // accepted, or its last reply written) and has had no byte of it gives up its
    // slot only once it has been silent this long, since its client may be
    // sending the request at that moment; a newcomer waits for that meanwhile.
    std::chrono::steady_clock::duration request_grace = std::chrono::seconds(1);
};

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
    // Where large replies' files go (TMPDIR when the database has no directory).
    std::optional<std::string> tmpdir;
    // Worker threads of the runtime; 0 means one per logical processor.
    unsigned threads = 0;
    // Connections and reply memory (not read from the environment).
    ServerLimits limits{};
    // The pool's acquire timeout and its lanes for whole-list reads; unset, the
    // pool's own (not read from the environment).
    std::optional<std::chrono::milliseconds> pool_acquire_timeout;
    std::optional<std::size_t> pool_bulk_readers;
    // The size of the write-ahead log past which the writer restarts it, and the
    // longest a restart waits for readers; unset, the pool's own (not read from the
    // environment).
    std::optional<std::uint64_t> pool_wal_bound;
    std::optional<std::chrono::milliseconds> pool_wal_restart_wait;
};

}  // namespace quorvane::web
