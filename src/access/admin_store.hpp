#pragma once
// The two questions the login, the administrator guard and the user administration
// ask about a user id. Administrator means: a member of some group named exactly
// "Admin", whatever its id; whether the user exists or is active plays no part.
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::access {


storage::Result<bool> user_is_admin(storage::Connection& conn, std::string_view user_id);
boost::asio::awaitable<storage::Result<bool>> user_is_admin(storage::Pool& pool, std::string user_id);

storage::Result<bool> user_exists(storage::Connection& conn, std::string_view user_id);
boost::asio::awaitable<storage::Result<bool>> user_exists(storage::Pool& pool, std::string user_id);

}  // namespace quorvane::access
