// The C++ heap that building one overdue list or one catalogue CSV file holds
// at its peak, against the size of what it builds. Every operator new and delete
// of the process is counted (SQLite's own page cache, which uses malloc, is not),
// and the peak of the bytes alive while the one call runs, less those alive
// before it, is printed beside the size N of its text.
//
//   overdue_catalog_heap --db FILE --company ID --case overdue|catalog_csv|walk
//
// `walk` goes through the same invoices as the overdue list and does nothing
// with them: what the document walk itself holds, which the list rides on.
// bench/overdue_catalog_heap.py seeds a file and runs the cases (--probe).
#include <malloc.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "catalog/service.hpp"
#include "common/try.hpp"
#include "dunning/service.hpp"
#include "invoicing/service.hpp"
#include "storage/pool.hpp"

namespace {

std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void* counted(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    const long long now =
        live.fetch_add(static_cast<long long>(malloc_usable_size(p))) + static_cast<long long>(malloc_usable_size(p));
    for (long long seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return p;
}

void released(void* p) {
    if (!p) return;
    live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }

namespace {

using namespace quorvane;

using Text = boost::asio::awaitable<http::ApiResult<std::string>>;

// What the walk alone holds: the overdue list's documents, handed on and dropped.
Text walk_only(storage::Pool& pool, std::string company) {
    const invoicing::DocumentFilter numbered_invoices{
        .kind = records::DocKind::invoice, .status = std::nullopt, .numbered_only = true};
    const invoicing::DocumentSink drop{.take = [](records::Invoice&&) {}};
    QV_CO_CHECK(co_await pool.bulk_read([&](storage::Connection& conn) {
        return invoicing::for_each_document(conn, company, numbered_invoices, drop);
    }));
    co_return std::string();
}

Text build(std::string_view which, storage::Pool& pool, const std::string& company) {
    if (which == "overdue") return dunning::overdue_invoices_text(pool, company);
    if (which == "catalog_csv") return catalog::catalog_csv_text(pool, company);
    return walk_only(pool, company);
}

}  // namespace

int main(int argc, char** argv) {
    std::string db, company = "default", which = "overdue";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        (flag == "--db" ? db : flag == "--company" ? company : which) = argv[i + 1];
    }
    if (db.empty() || (which != "overdue" && which != "catalog_csv" && which != "walk")) {
        std::fprintf(stderr, "usage: %s --db FILE --company ID --case overdue|catalog_csv|walk\n", argv[0]);
        return 2;
    }
    auto pool = storage::Pool::open("sqlite:" + db);
    if (!pool) {
        std::fprintf(stderr, "cannot open %s\n", db.c_str());
        return 1;
    }
    boost::asio::io_context io;
    // A first call warms the connections and their statement caches.
    auto warm = boost::asio::co_spawn(io, build(which, **pool, company), boost::asio::use_future);
    io.run();
    if (!warm.get()) {
        std::fprintf(stderr, "the %s failed\n", which.c_str());
        return 1;
    }

    io.restart();
    const long long before = live.load();
    peak.store(before);
    auto built = boost::asio::co_spawn(io, build(which, **pool, company), boost::asio::use_future);
    io.run();
    const auto text = built.get();
    const long long held = peak.load() - before;
    const double size = static_cast<double>(text->size());
    std::printf("%-12s N %zu bytes, heap peak +%.2f MiB = %.2f x N\n", which.c_str(), text->size(),
                static_cast<double>(held) / 1048576.0, size > 0 ? static_cast<double>(held) / size : 0.0);
    return 0;
}
