#pragma once
// A migrated SQLite database in a fresh temporary directory, opened through the
// real pool, plus helpers to arrange rows and to drive coroutines from a test.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "storage/pool.hpp"

namespace quorvane::storage::testing {

class TempDatabase {
public:
    explicit TempDatabase(PoolLimits limits = {});
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    Pool& pool() { return *pool_; }
    const std::filesystem::path& file() const { return file_; }

    // Runs SQL text (one or more statements); fails the test on an error.
    void exec(std::string_view sql);
    // The first column of the single row of `sql` as text ("NULL" for NULL).
    std::string scalar(std::string_view sql, const Params& params = {});

private:
    std::filesystem::path dir_;
    std::filesystem::path file_;
    std::shared_ptr<Pool> pool_;
};

// Runs one coroutine to its end on a private io_context and returns its value.
template <typename T>
T run_async(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    auto future = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
    io.run();
    return future.get();
}

}  // namespace quorvane::storage::testing
