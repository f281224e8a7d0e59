#pragma once
// A migrated SQLite database in a fresh temporary directory, opened through the
// real pool, plus helpers to arrange rows and to drive coroutines from a test.
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "storage/pool.hpp"
#include "support/run_async.hpp"

namespace quorvane::testing {

class TempDatabase {
public:
    explicit TempDatabase(storage::PoolLimits limits = {});
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    storage::Pool& pool() { return *pool_; }
    const std::filesystem::path& file() const { return file_; }

    // Runs SQL text (one or more statements); fails the test on an error.
    void exec(std::string_view sql);
    // The first column of the single row of `sql` as text ("NULL" for NULL).
    std::string scalar(std::string_view sql, const storage::Params& params = {});

private:
    std::filesystem::path dir_;
    std::filesystem::path file_;
    std::shared_ptr<storage::Pool> pool_;
};

}  // namespace quorvane::testing
