// The heap probe of large replies: how much heap the server takes, at its peak,
// while it builds and sends one large reply, against the reply's size.
//
//   reply_heap [--documents N] [--relations N] [--items N] [--entries N] [--route PATH] [--reply-budget MIB]
//
// `--reply-budget` sets the replies' budget in memory (256 MiB by default): a
// reply past half of it goes on in a reply file, so that one reply can be timed
// from memory and from its file (reply MB/s in the last column).
//
// The global operator new and delete are replaced by counting ones (bytes in use
// and the peak since the last reset, by malloc_usable_size); SQLite allocates on
// its own and is read through sqlite3_memory_used / sqlite3_memory_highwater. The
// probe seeds a fresh temporary database in company `bench-read` (by default
// 10,000 sent invoices of three lines, all overdue, 40,000 relations, 40,000
// catalogue items, 10,000 unmatched bank entries), starts the server in this
// process on 127.0.0.1 in single-user mode, and for each route asks once to warm
// it up, then resets the peaks and asks again with a client that reads the reply
// into one fixed buffer (so the client itself holds no heap for the body). One
// line per route: reply bytes N, the peak heap growth during the request, growth
// / N against 1.5, SQLite's own peak growth beside it, and the request's time
// (one request under a counting allocator: a rough figure, not the benchmark's).
#include <fmt/format.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sqlite_program.hpp"
#include "storage/connection.hpp"
#include "storage/migrations.hpp"
#include "storage/pool.hpp"
#include "web/startup.hpp"

// --- counting heap ---------------------------------------------------------------
// The replacement operators must be global functions, so their counters are too:
// the one piece of global mutable state in this program.
namespace {

std::atomic<std::int64_t> heap_in_use{0};
std::atomic<std::int64_t> heap_peak{0};

void note_allocated(void* p) {
    if (!p) return;
    const auto now = heap_in_use.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                     static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void note_freed(void* p) {
    if (p) heap_in_use.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}

void* counted(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    note_allocated(p);
    return p;
}

void* counted_aligned(std::size_t size, std::align_val_t align) {
    void* p = nullptr;
    const auto alignment = std::max(static_cast<std::size_t>(align), sizeof(void*));
    if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
    note_allocated(p);
    return p;
}

void release(void* p) noexcept {
    note_freed(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, std::align_val_t align) { return counted_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return counted_aligned(size, align); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

constexpr std::string_view company = "bench-read";
constexpr double target_ratio = 1.5;

struct Options {
    long documents = 10'000;
    long relations = 40'000;
    long items = 40'000;
    long entries = 10'000;
    std::string route;  // only this one; empty: every route
    long reply_budget_mib = 0;  // 0: the server's own
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--documents")
            options.documents = std::atol(value);
        else if (name == "--relations")
            options.relations = std::atol(value);
        else if (name == "--items")
            options.items = std::atol(value);
        else if (name == "--entries")
            options.entries = std::atol(value);
        else if (name == "--route")
            options.route = value;
        else if (name == "--reply-budget")
            options.reply_budget_mib = std::atol(value);
        else
            bench::fail(fmt::format("unknown option {}", name));
    }
    if (argc % 2 == 0)
        bench::fail("usage: reply_heap [--documents N] [--relations N] [--items N] [--entries N] [--route PATH]");
    return options;
}

// --- seeding ---------------------------------------------------------------------

// The schema as the server makes it.
void migrate(const std::string& path) {
    auto options = quorvane::storage::parse_database_url("sqlite:" + path + "?mode=rwc");
    if (!options) bench::fail(options.error().message);
    auto conn = quorvane::storage::Connection::open(*options);
    if (!conn) bench::fail(conn.error().message);
    if (auto done = quorvane::storage::run_migrations(**conn); !done) bench::fail(done.error().message);
}

// Rows like the ones the API writes, made by SQLite itself from a counter `i`.
void seed(const std::string& path, const Options& options) {
    migrate(path);
    bench::Database db(path);
    const auto rows = [](long n) {
        return fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) ", n);
    };
    db.exec("BEGIN");
    db.exec(fmt::format("INSERT INTO companies (id, name) VALUES ('{0}', '{0}')", company).c_str());
    db.exec(
        fmt::format("{}INSERT INTO relations (company_id, id, name, contact, email, telephone, commerce_nr, tax_ident, "
                    "lang, street, postal_code, city, country, iban, segment) SELECT '{}', printf('R%06d', i), "
                    "printf('Klant %05d Handelsonderneming en Zonen B.V.', i), 'Contactpersoon ' || i, "
                    "printf('administratie%d@klant%d.example.nl', i, i), printf('+31 20 %07d', i), printf('%08d', i), "
                    "printf('NL%09dB01', i), 'nl', printf('Langestraat %d bis', i % 500), "
                    "printf('%d AB', 1000 + i % 8999), 'Amsterdam-Zuidoost', 'NL', printf('NL91ABNA%010d', i), "
                    "'zakelijk' FROM n",
                    rows(std::max(options.relations, 1L)), company)
            .c_str());
    db.exec(fmt::format("{}INSERT INTO catalog_items (company_id, id, kind, description, unit, unit_price, vat) "
                        "SELECT '{}', printf('C%06d', i), CASE i % 2 WHEN 0 THEN 'product' ELSE 'service' END, "
                        "printf('Artikel %d, \"groot\" model ; ø %d mm', i, i % 90), 'stuk', "
                        "printf('%d.%02d', i % 500, i % 100), 'standard' FROM n",
                        rows(options.items), company)
                .c_str());
    db.exec(fmt::format("{}INSERT INTO invoices (company_id, id, number, relation_id, issue_date, due_date, "
                        "currency, reference, status, kind) SELECT '{}', printf('%032x', i), printf('2025-%04d', i), "
                        "printf('R%06d', 1 + i % {}), '2025-03-01', '2025-03-31', 'EUR', 'bench', 'sent', 'invoice' "
                        "FROM n",
                        rows(options.documents), company, std::max(options.relations, 1L))
                .c_str());
    db.exec(fmt::format("INSERT INTO invoice_lines (company_id, invoice_id, line_nr, description, quantity, unit, "
                        "unit_price, vat, discount_pct, line_type) SELECT company_id, id, nr, "
                        "CASE nr WHEN 1 THEN 'Advieswerk' WHEN 2 THEN 'Materiaal' ELSE 'Reiskosten' END, "
                        "CASE nr WHEN 1 THEN '8' WHEN 2 THEN '2.5' ELSE '1' END, "
                        "CASE nr WHEN 3 THEN NULL ELSE 'uur' END, "
                        "CASE nr WHEN 1 THEN '95.00' WHEN 2 THEN '12.40' ELSE '35.00' END, "
                        "CASE nr WHEN 2 THEN 'reduced' ELSE 'standard' END, CASE nr WHEN 2 THEN '10' END, 'item' "
                        "FROM invoices, (SELECT 1 AS nr UNION ALL SELECT 2 UNION ALL SELECT 3) WHERE company_id = '{}'",
                        company)
                .c_str());
    db.exec(fmt::format("INSERT INTO bank_statements (company_id, id, account_iban, filename) "
                        "VALUES ('{}', 'S1', 'NL91ABNA0417164300', 'afschrift.sta')",
                        company)
                .c_str());
    db.exec(fmt::format("{}INSERT INTO bank_entries (company_id, id, statement_id, bank_ref, booked_on, amount, "
                        "counterparty_name, counterparty_iban, description) SELECT '{}', printf('E%06d', i), 'S1', "
                        "printf('REF%08d', i), '2025-04-02', printf('%d.%02d', 100 + i % 900, i % 100), "
                        "printf('Klant %05d B.V.', 1 + i % 40000), printf('NL91ABNA%010d', 1 + i % 40000), "
                        "printf('Betaling factuur 2025-%04d', i) FROM n",
                        rows(options.entries), company)
                .c_str());
    db.exec("COMMIT");
}

// --- requests --------------------------------------------------------------------

struct Reply {
    int status = 0;
    std::size_t bytes = 0;  // of the body
};

// GET of the target; the body is read through one fixed buffer and only counted.
Reply get(std::uint16_t port, const std::string& target, std::array<char, 65536>& chunk) {
    asio::io_context io;
    beast::tcp_stream stream{io};
    stream.connect(tcp::endpoint{asio::ip::make_address("127.0.0.1"), port});
    beast::http::request<beast::http::empty_body> req{beast::http::verb::get, target, 11};
    req.set(beast::http::field::host, "127.0.0.1");
    beast::http::write(stream, req);
    beast::flat_static_buffer<16384> buffer;
    beast::http::response_parser<beast::http::buffer_body> parser;
    parser.body_limit(boost::none);
    beast::http::read_header(stream, buffer, parser);
    Reply reply{static_cast<int>(parser.get().result_int()), 0};
    while (!parser.is_done()) {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        beast::error_code ec;
        beast::http::read(stream, buffer, parser, ec);
        if (ec && ec != beast::http::error::need_buffer) bench::fail(fmt::format("{}: {}", target, ec.message()));
        reply.bytes += chunk.size() - parser.get().body().size;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return reply;
}

struct Measured {
    Reply reply;
    std::int64_t heap_growth = 0;
    std::int64_t sqlite_growth = 0;
    double milliseconds = 0;  // from the request to the reply's last byte
};

// The heap in use once the server has let go of what the last request held (it
// frees a reply after its last byte is sent): unchanged over 100 ms, at most 3 s.
std::int64_t settled_heap() {
    auto last = heap_in_use.load();
    for (int tries = 0; tries < 30; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = heap_in_use.load();
        if (now == last) break;
        last = now;
    }
    return last;
}

Measured measure(std::uint16_t port, const std::string& target, std::array<char, 65536>& chunk) {
    (void)get(port, target, chunk);  // warm-up: statement caches, first-use allocations
    const auto heap_base = settled_heap();
    heap_peak.store(heap_base);
    const auto sqlite_base = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    Measured m;
    const auto started = std::chrono::steady_clock::now();
    m.reply = get(port, target, chunk);
    m.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    m.heap_growth = heap_peak.load() - heap_base;
    m.sqlite_growth = sqlite3_memory_highwater(0) - sqlite_base;
    return m;
}

const std::vector<std::string> routes = {
    "/api/v1/relations",           "/api/v1/catalog",
    "/api/v1/catalog/export.csv",  "/api/v1/invoices",
    "/api/v1/export/invoices.csv", "/api/v1/export/relations.csv",
    "/api/v1/bankimport/entries",  "/api/v1/dunning/overdue",
};

std::string mib(std::int64_t bytes) { return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1 << 20)); }

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    std::string dir_pattern = (std::filesystem::temp_directory_path() / "quorvane-heap-XXXXXX").string();
    if (!mkdtemp(dir_pattern.data())) bench::fail("mkdtemp failed");
    const std::filesystem::path dir = dir_pattern;
    const auto db_path = (dir / "quorvane.db").string();
    seed(db_path, options);
    std::filesystem::create_directories(dir / "static");

    quorvane::web::StartupConfig config;
    config.database_url = "sqlite:" + db_path;
    config.single_user = true;
    config.static_dir = (dir / "static").string();
    config.port = 0;
    config.bind = "127.0.0.1";
    config.threads = 2;
    config.manifest_dir = (dir / "zolv").string();
    if (options.reply_budget_mib > 0) config.limits.reply_budget = static_cast<std::size_t>(options.reply_budget_mib) << 20;
    auto server = quorvane::web::start_server(config);
    if (!server) bench::fail(server.error().message + ": " + server.error().detail);

    char load[64] = {};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(load, sizeof load, f)) load[0] = '\0';
        std::fclose(f);
    }
    std::string_view load_average = load;
    for (int fields = 0, at = 0; at < static_cast<int>(load_average.size()); ++at) {
        if (load_average[at] == ' ' && ++fields == 3) load_average = load_average.substr(0, at);
    }
    fmt::print("reply heap: {} documents of 3 lines, {} relations, {} catalogue items, {} bank entries; load {}\n",
               options.documents, options.relations, options.items, options.entries, load_average);
    fmt::print("{:<30} {:>6} {:>14} {:>12} {:>8}  {:<8} {:>12} {:>9} {:>9}\n", "route", "status", "reply N",
               "heap growth", "growth/N", "1.5", "sqlite peak", "time", "MB/s");
    auto chunk = std::make_unique<std::array<char, 65536>>();
    bool all_met = true;
    for (const auto& route : routes) {
        if (!options.route.empty() && route != options.route) continue;
        const auto m = measure((*server)->port(), fmt::format("{}?company_id={}", route, company), *chunk);
        const double ratio = m.reply.bytes ? static_cast<double>(m.heap_growth) / m.reply.bytes : 0.0;
        const bool met = m.reply.status == 200 && ratio <= target_ratio;
        all_met = all_met && met;
        fmt::print("{:<30} {:>6} {:>14} {:>12} {:>8.2f}  {:<8} {:>12} {:>9} {:>9.0f}\n", route, m.reply.status,
                   fmt::format("{} B", m.reply.bytes), mib(m.heap_growth), ratio, met ? "met" : "not met",
                   mib(m.sqlite_growth), fmt::format("{:.0f} ms", m.milliseconds),
                   m.milliseconds > 0 ? m.reply.bytes / 1e3 / m.milliseconds : 0.0);
        std::fflush(stdout);
    }
    server->reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    fmt::print("{}\n", all_met ? "every route met 1.5" : "not every route met 1.5");
    return 0;
}
