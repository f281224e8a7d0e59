#include "web/startup.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <thread>
#include <vector>

#include "api/announce.hpp"
#include "api/api_router.hpp"
#include "api/scheduler.hpp"
#include "api/seeding.hpp"
#include "api/stored_credentials.hpp"
#include "auth/secret.hpp"
#include "common/log.hpp"
#include "common/spawn.hpp"
#include "common/version.hpp"
#include "storage/migrations.hpp"
#include "web/descriptor_limit.hpp"
#include "web/env_config.hpp"
#include "web/http_server.hpp"

namespace quorvane::web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::unexpected<StartupFailure> failure(std::string message, std::string detail) {
    return std::unexpected(StartupFailure{std::move(message), std::move(detail)});
}

// An io_context whose pending handlers, and the coroutine frames they own, can be
// destroyed before the object itself, while what those frames still touch exists.
class IoContext : public asio::io_context {
public:
    using asio::io_context::io_context;
    // Destroys every handler still queued or waiting for a socket or a timer,
    // without running it. Only once no thread runs the context any more.
    void drop_pending() { shutdown(); }
};

// Teardown, in this order; each step needs what the later ones take down:
//  1. The scheduler starts no tick (and is let go) and io_ stops; the I/O threads
//     are joined, so no handler runs on io_ from here on (what is posted to it
//     waits there).
//  2. The draws in flight and queued finish: each posts its completion into io_.
//  3. The blocking pool stops and its threads are joined: a file read or outgoing
//     call in progress ends, background work still queued (webhook retries) is
//     abandoned with the server.
//  4. The database pool closes: waiting jobs fail, running ones finish, and each
//     answer is posted to its caller (a connection on io_, a webhook announcement
//     on the blocking pool) before the last of its threads is joined.
//  5. io_'s pending handlers are destroyed, and with them the connections'
//     coroutine frames: a body's or a large reply's reservation gives its memory back
//     by posting a trim into the blocking pool, which is still there (stopped: it
//     never runs).
//  6. The members go in reverse order: the state, then the blocking pool with
//     the frames still queued in it (their sockets and timers belong to io_,
//     which is still there), and io_ last.
class Server final : public RunningServer {
public:
    explicit Server(unsigned threads)
        : threads_(threads ? threads : std::max(1u, std::thread::hardware_concurrency())),
          io_(static_cast<int>(threads_)),
          blocking_(std::max(2u, threads_)) {}

    ~Server() override {
        stop();
        wait();
        scheduler_.reset();
        if (state_ && state_->render_pool) state_->render_pool->join();
        blocking_.stop();
        blocking_.join();
        if (state_ && state_->pool) state_->pool->close();
        io_.drop_pending();
    }

    std::uint16_t port() const override { return port_; }
    const http::AppState& state() const override { return *state_; }
    std::size_t body_bytes_in_flight() const override { return bodies_ ? bodies_->in_flight() : 0; }
    std::size_t body_bytes_kept() const override { return bodies_ ? bodies_->spare() : 0; }
    std::size_t reply_bytes_in_flight() const override { return replies_ ? replies_->in_flight() : 0; }
    std::uint64_t reply_file_bytes() const override { return reply_files_ ? reply_files_->in_use() : 0; }
    std::uint64_t reply_file_peak() const override { return reply_files_ ? reply_files_->peak() : 0; }
    std::size_t reply_files_open() const override { return reply_files_ ? reply_files_->open_files() : 0; }
    std::size_t bodies_waiting_for_room() const override { return bodies_ ? bodies_->waiting() : 0; }
    std::size_t connections_waiting() const override { return connections_ ? connections_->waiting() : 0; }
    std::size_t slow_replies() const override { return connections_ ? connections_->slow_replies() : 0; }
    std::uint64_t bytes_read() const override { return connections_ ? connections_->bytes_received() : 0; }
    void wait() override {
        for (auto& t : workers_)
            if (t.joinable()) t.join();
    }
    void stop() override {
        if (scheduler_) scheduler_->stop();
        io_.stop();
    }

    asio::io_context& io() { return io_; }
    asio::any_io_executor blocking() { return blocking_.get_executor(); }

    // The scheduler's ticks run on the server's threads once it runs. The server
    // holds the state from here on, so that its teardown closes the database pool
    // also when start-up fails after this.
    void start_scheduler(std::shared_ptr<const http::AppState> state) {
        state_ = state;
        scheduler_ = std::make_unique<api::Scheduler>(io_.get_executor(), std::move(state));
        scheduler_->start([this] { stop(); });
    }

    void run(tcp::acceptor acceptor, Application app) {
        bodies_ = app.budgets.bodies;
        replies_ = app.budgets.replies;
        reply_files_ = app.reply_files;
        connections_ = app.connections;
        port_ = acceptor.local_endpoint().port();
        // The listener starts its accept loop again after an exception; should the
        // listener itself end so, the server stops, and with it the process.
        spawn_reported(io_.get_executor(), web::serve(std::move(acceptor), std::move(app)),
                       {log_target, "the listener"}, [this] { stop(); });
        for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { io_.run(); });
    }

private:
    unsigned threads_;
    IoContext io_;
    asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
    std::shared_ptr<const http::AppState> state_;
    std::uint16_t port_ = 0;
    std::unique_ptr<api::Scheduler> scheduler_;
    std::shared_ptr<const MemoryBudget> bodies_;
    std::shared_ptr<const MemoryBudget> replies_;
    std::shared_ptr<const http::ReplyFiles> reply_files_;
    std::shared_ptr<const ConnectionTable> connections_;
};

// PDF drawing is CPU work: a quarter of the processors, at least two, so that
// many PDFs at once neither take the processors from the I/O threads nor hold up
// the blocking pool's file reads and HTTP calls.
std::shared_ptr<asio::thread_pool> new_render_pool() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::make_shared<asio::thread_pool>(std::max(2u, cores / 4));
}

// Each connection's receive buffer in the kernel, fixed on the listener so that
// every accepted connection has it from its handshake on. A body that waits for
// room in the bodies' budget leaves its bytes in that buffer; left to the
// kernel's own tuning, a buffer that was read quickly once grows to megabytes, and
// a thousand such waiting bodies push the host's TCP memory into pressure, where
// the kernel drops arriving segments of every connection: the one being read
// too, whose client then backs off for many seconds. A quarter of a MiB keeps
// large reads whole on a local network.
constexpr int receive_buffer = 256 * 1024;

std::expected<tcp::acceptor, std::string> bind_listener(asio::io_context& io, const tcp::endpoint& endpoint) {
    boost::system::error_code ec;
    tcp::acceptor acceptor{io};
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.set_option(asio::socket_base::receive_buffer_size(receive_buffer), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected(ec.message());
    return acceptor;
}

// The limits with a connection cap that the process's descriptors leave room
// for, its soft limit raised first; a lower cap is logged.
ServerLimits within_descriptor_limit(ServerLimits limits) {
    const auto descriptors = raise_descriptor_limit();
    const auto cap = connections_within(descriptors, limits.max_connections);
    if (cap < limits.max_connections)
        log::warn(log_target, "connection cap {} instead of {}: the limit of {} open descriptors leaves no more", cap,
                  limits.max_connections, descriptors);
    limits.max_connections = cap;
    return limits;
}

// The migrations, then each area's seeding (api/seeding.hpp).
std::expected<void, StartupFailure> prepare_database(storage::Pool& pool, const StartupConfig& config) {
    if (auto done = pool.run_sync([](storage::Connection& c) { return storage::run_migrations(c); }); !done)
        return failure("migratie mislukt", done.error().message);
    const api::SeedingOptions seeding{config.admin_password, database_dir(config.database_url).value_or("."),
                                      config.single_user};
    if (auto seeded = api::seed_database(pool, seeding); !seeded)
        return failure(std::move(seeded.error().message), std::move(seeded.error().detail));
    return {};
}

}  // namespace

std::expected<StartupConfig, StartupFailure> config_from_env() {
    StartupConfig config;
    config.database_url = database_url(env("DATABASE_URL"));
    config.single_user = single_user_mode(env("QUORVANE_SINGLE_USER"));
    config.static_dir = static_dir(env("QUORVANE_STATIC"));
    config.port = listen_port(env("QUORVANE_PORT"));
    config.bind = env("QUORVANE_BIND").value_or("127.0.0.1");
    config.admin_password = env("QUORVANE_ADMIN_PASSWORD");
    config.secret = env("QUORVANE_SECRET");
    config.manifest_dir = env("ZOLV_MANIFEST_DIR");
    config.program_data = env("ProgramData");
    config.tmpdir = env("TMPDIR");
    const auto bound = reply_file_bound(env_bytes("QUORVANE_REPLY_FILES_MIB"), config.limits.reply_file_bound);
    if (!bound) return failure("QUORVANE_REPLY_FILES_MIB does not read", bound.error());
    config.limits.reply_file_bound = *bound;
    return config;
}

std::expected<std::unique_ptr<RunningServer>, StartupFailure> start_server(const StartupConfig& config) {
    log::info(log_target, "Quorvane {} start", version);

    if (auto dir = database_dir(config.database_url)) {
        std::error_code ignored;
        std::filesystem::create_directories(*dir, ignored);
    }
    storage::PoolLimits pool_limits;
    pool_limits.acquire_timeout = config.pool_acquire_timeout.value_or(pool_limits.acquire_timeout);
    pool_limits.bulk_readers = config.pool_bulk_readers.value_or(pool_limits.bulk_readers);
    pool_limits.wal_bound = config.pool_wal_bound.value_or(pool_limits.wal_bound);
    pool_limits.wal_restart_wait = config.pool_wal_restart_wait.value_or(pool_limits.wal_restart_wait);
    auto pool = storage::Pool::open(config.database_url, pool_limits);
    if (!pool) return failure("kon database niet openen", pool.error().message);
    if (auto seeded = prepare_database(**pool, config); !seeded) return std::unexpected(seeded.error());

    const auto key_file = key_file_path(config.database_url);
    auto key = auth::load_or_create_secret_key(key_file, config.secret);
    if (!key) return failure("kon geheime sleutel niet laden", key.error());
    api::warn_of_unreadable_credentials(**pool, *key, key_file);

    auto server = std::make_unique<Server>(config.threads);
    auto state = std::make_shared<http::AppState>();
    state->pool = *pool;
    state->login_limiter = http::new_login_limiter(5, std::chrono::seconds(900), http::login_names_kept);
    state->secret_key = *key;
    state->single_user = config.single_user;
    state->started_at = std::chrono::system_clock::now();
    state->blocking = server->blocking();
    state->render_pool = new_render_pool();
    state->manifest_dir = api::manifest_directory(config.manifest_dir, config.program_data);
    server->start_scheduler(state);

    auto router = std::make_shared<http::Router>(api::router());
    const auto limits = within_descriptor_limit(config.limits);
    Application app{state,
                    router,
                    std::make_shared<http::StaticFiles>(config.static_dir),
                    limits,
                    memory_budgets(limits, state->blocking),
                    connection_table(limits),
                    std::make_shared<http::ReplyFiles>(reply_file_dir(config.database_url, config.tmpdir),
                                                 limits.reply_file_bound)};

    auto address = bind_address(config.bind);
    if (!address) return failure("QUORVANE_BIND moet een geldig IP-adres zijn", "invalid IP address syntax");
    if (config.single_user && !address->is_loopback())
        return failure("QUORVANE_SINGLE_USER vereist een loopback-adres voor QUORVANE_BIND", config.bind);

    auto acceptor = bind_listener(server->io(), tcp::endpoint{*address, config.port});
    if (!acceptor) return failure("kon adres niet binden", acceptor.error());
    api::write_discovery_manifest(state->manifest_dir, *address, acceptor->local_endpoint().port());
    log::info(log_target, "Quorvane luistert op http://{}", address_text(*address, config.port));

    server->run(std::move(*acceptor), std::move(app));
    return server;
}

}  // namespace quorvane::web
