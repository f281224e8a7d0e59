#pragma once
// The pool forms of an operation. Every operation is written once, on the
// caller's connection: `op(conn, args...)`, returning a std::expected whose error
// a StorageError converts to. Inside a caller's transaction it is called as it
// stands; on its own it runs through one of these, as one job of the pool:
//
//   QV_CO_TRY(auto id, co_await storage::transaction(pool, relations::create_relation, std::move(relation)));
//   QV_CO_TRY(auto found, co_await storage::read(pool, relations::get_relation, company_id, id));
//   QV_CO_TRY(auto csv, co_await storage::bulk_read(pool, company_id, catalog::catalog_csv_text, company_id, budget));
//   QV_CO_TRY(auto body, co_await storage::list_read(pool, company_id, rows, relations::list_relations_text,
//                                                    company_id, search, budget));
//
// The arguments are kept by value in the awaiting coroutine's frame until the job
// has answered, and handed to the operation as rvalues (the job runs once).
// An operation that answers StandingWrites (storage/standing_writes.hpp) keeps,
// in a transaction of its own, what it wrote before it failed: the job commits
// and its failure is the answer. Every other failure rolls the job back.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "storage/connection.hpp"
#include "storage/pool.hpp"
#include "storage/standing_writes.hpp"

namespace quorvane::storage {

namespace detail {
template <typename R>
struct AnswerOf {
    using type = R;
};
template <typename T, typename E>
struct AnswerOf<StandingWrites<T, E>> {
    using type = std::expected<T, E>;
};

// What `op(conn, args...)` returns, and what its pool form answers.
template <typename Op, typename... Args>
using OperationResult = std::invoke_result_t<Op&, Connection&, Args&&...>;
template <typename Op, typename... Args>
using Answer = typename AnswerOf<OperationResult<Op, Args...>>::type;
}  // namespace detail

// `op` as one transaction job in the writer's turn (Pool::transaction).
template <typename Op, typename... Args>
auto transaction(Pool& pool, Op op, Args... args) -> boost::asio::awaitable<detail::Answer<Op, Args...>> {
    using Answer = detail::Answer<Op, Args...>;
    if constexpr (leaves_writes_standing<detail::OperationResult<Op, Args...>>) {
        // The job succeeds whatever the operation answers, so that what it wrote
        // commits; only the pool's own failures (no turn, no COMMIT) come back here.
        std::optional<Answer> answer;
        auto done =
            co_await pool.transaction([&](Connection& conn) -> std::expected<void, typename Answer::error_type> {
                answer.emplace(op(conn, std::move(args)...));
                return {};
            });
        if (!done) co_return Answer(std::unexpect, std::move(done.error()));
        co_return std::move(*answer);
    } else {
        co_return co_await pool.transaction([&](Connection& conn) { return op(conn, std::move(args)...); });
    }
}

// `op` as one transaction job of about `rows` rows (Pool::transaction_of): a large
// write from `PoolLimits::large_write_rows` on, which takes turns with the small ones.
template <typename Op, typename... Args>
auto transaction_of(Pool& pool, std::int64_t rows, Op op, Args... args)
    -> boost::asio::awaitable<detail::Answer<Op, Args...>> {
    co_return co_await pool.transaction_of(
        rows, [&](Connection& conn) -> detail::Answer<Op, Args...> { return op(conn, std::move(args)...); });
}

// `op` as one read job (Pool::read): it may not write.
template <typename Op, typename... Args>
auto read(Pool& pool, Op op, Args... args) -> boost::asio::awaitable<detail::Answer<Op, Args...>> {
    co_return co_await pool.read(
        [&](Connection& conn) -> detail::Answer<Op, Args...> { return op(conn, std::move(args)...); });
}

// `op` as one long read of `company`'s data, in one of the long reads' seats
// (Pool::bulk_read).
template <typename Op, typename... Args>
auto bulk_read(Pool& pool, std::string company, Op op, Args... args)
    -> boost::asio::awaitable<detail::Answer<Op, Args...>> {
    co_return co_await pool.bulk_read(std::move(company), [&](Connection& conn) -> detail::Answer<Op, Args...> {
        return op(conn, std::move(args)...);
    });
}

// `op` as one read of `company`'s data through `rows` rows (Pool::list_read): a
// plain read when they are few, in a long read's seat when they are many.
template <typename Op, typename... Args>
auto list_read(Pool& pool, std::string company, std::int64_t rows, Op op, Args... args)
    -> boost::asio::awaitable<detail::Answer<Op, Args...>> {
    co_return co_await pool.list_read(std::move(company), rows, [&](Connection& conn) -> detail::Answer<Op, Args...> {
        return op(conn, std::move(args)...);
    });
}

}  // namespace quorvane::storage
