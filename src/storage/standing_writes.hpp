#pragma once
// The result of an operation whose failure leaves standing what it wrote before
// it failed: a create that draws a counter value and then fails to insert keeps
// the value drawn (a gap in the series, never a value handed out twice).
//
//   storage::StandingWrites<std::string, http::ApiError> create_relation(storage::Connection& conn, Relation r);
//
// Run in a transaction of its own (storage::transaction, storage/operations.hpp)
// those writes commit and the failure is the answer. Inside a caller's
// transaction it is an ordinary std::expected: the caller passes the failure on,
// and its rollback takes them back with everything else it wrote.
#include <expected>
#include <utility>

namespace quorvane::storage {

template <typename T, typename E>
struct StandingWrites : std::expected<T, E> {
    using std::expected<T, E>::expected;
    StandingWrites(std::expected<T, E> result) : std::expected<T, E>(std::move(result)) {}  // NOLINT
};

template <typename R>
inline constexpr bool leaves_writes_standing = false;
template <typename T, typename E>
inline constexpr bool leaves_writes_standing<StandingWrites<T, E>> = true;

}  // namespace quorvane::storage
