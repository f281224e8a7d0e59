#pragma once
// The process's limit on open descriptors, and the connections it leaves room for.
//
//   const auto descriptors = raise_descriptor_limit();   // once, at start
//   limits.max_connections = connections_within(descriptors, limits.max_connections);
#include <cstddef>
#include <cstdint>

namespace quorvane::web {

// Descriptors kept apart from the connections: the standard streams and the
// runtime's own, the database pool's files (the database, its journal and its
// shared memory per connection), files read at start, outgoing calls and log files.
inline constexpr std::size_t descriptor_reserve = 128;
// The fewest connections allowed, however small the limit.
inline constexpr std::size_t fewest_connections = 8;

// Raises the soft limit on open descriptors to the hard one, as far as the system
// lets it; the limit in force afterwards (the largest number when it cannot be read).
std::uint64_t raise_descriptor_limit();

// The cap on connections that `descriptors` leaves room for, at most `cap`: what
// the limit leaves after the reserve, two descriptors a connection (one sending a
// static file holds the file as well).
std::size_t connections_within(std::uint64_t descriptors, std::size_t cap);

}  // namespace quorvane::web
