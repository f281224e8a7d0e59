#pragma once
// Early return for std::expected values: the one way the tree passes a failure on.
//
//   QV_TRY(auto row, conn.fetch_one(sql, params));   // row: the value; an error returns
//   QV_CHECK(conn.execute(sql, params));             // for expected<void, E>
//   QV_CO_TRY(auto user, co_await find_user(pool, id));  // the same in a coroutine
//   QV_CO_CHECK(co_await save(pool, user));
//
// The error is returned as `std::unexpected(error)`, so it converts into the
// caller's error type where one converts into the other (a StorageError into an
// ApiError). The expression is evaluated once, into a local: never a reference to a
// temporary that a co_await could outlive.
#include <expected>
#include <utility>

#define QV_TRY_CONCAT_INNER(a, b) a##b
#define QV_TRY_CONCAT(a, b) QV_TRY_CONCAT_INNER(a, b)
#define QV_TRY_TEMP QV_TRY_CONCAT(qv_try_result_, __LINE__)

#define QV_TRY(declaration, ...)                                           \
    auto QV_TRY_TEMP = (__VA_ARGS__);                                      \
    if (!QV_TRY_TEMP) return std::unexpected(std::move(QV_TRY_TEMP).error()); \
    declaration = std::move(*QV_TRY_TEMP)

#define QV_CHECK(...)                                                           \
    do {                                                                        \
        auto qv_check_result = (__VA_ARGS__);                                   \
        if (!qv_check_result) return std::unexpected(std::move(qv_check_result).error()); \
    } while (false)

#define QV_CO_TRY(declaration, ...)                                               \
    auto QV_TRY_TEMP = (__VA_ARGS__);                                             \
    if (!QV_TRY_TEMP) co_return std::unexpected(std::move(QV_TRY_TEMP).error()); \
    declaration = std::move(*QV_TRY_TEMP)

#define QV_CO_CHECK(...)                                                                     \
    do {                                                                                     \
        auto qv_check_result = (__VA_ARGS__);                                                \
        if (!qv_check_result) co_return std::unexpected(std::move(qv_check_result).error()); \
    } while (false)
