/*
 * Gives a test its own migrated SQLite file and runs SQL on it. The constructor makes a temporary
 * directory, opens a pool on a file in it and migrates that file, so exec and scalar can rely on
 * the schema. Storage calls hand back errors as values, and fail turns them into exceptions.
 */
#include "support/temp_database.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "storage/migrations.hpp"
#include "support/temp_dir.hpp"

namespace quorvane::testing {
namespace {

[[noreturn]] void fail(std::string_view what, const storage::StorageError& error) {
    throw std::runtime_error(fmt::format("{}: {}", what, error.message));
}

}  // namespace

std::filesystem::path make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the final path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

TempDatabase::TempDatabase(storage::PoolLimits limits) : dir_(make_temp_dir()), file_(dir_ / "test.db") {
    auto pool = storage::Pool::open(fmt::format("sqlite:{}?mode=rwc", file_.string()), limits);
    if (!pool) fail("open pool", pool.error());
    pool_ = std::move(*pool);
    auto migrated = pool_->run_sync([](storage::Connection& conn) { return storage::run_migrations(conn); });
    if (!migrated) fail("migrate", migrated.error());
}

TempDatabase::~TempDatabase() {
    // The pool is let go before its file is removed. A failed removal is ignored, since a
    // destructor must not throw.
    pool_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void TempDatabase::exec(std::string_view sql) {
    auto done = pool_->run_sync([sql](storage::Connection& conn) { return conn.execute_batch(sql); });
    if (!done) fail(fmt::format("exec `{}`", sql), done.error());
}

std::string TempDatabase::scalar(std::string_view sql, const storage::Params& params) {
    auto row = pool_->run_sync([&](storage::Connection& conn) { return conn.fetch_one(sql, params); });
    if (!row) fail(fmt::format("query `{}`", sql), row.error());
    return row->is_null(0) ? "NULL" : row->text(0);
}

}  // namespace quorvane::testing
