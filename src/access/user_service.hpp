#pragma once
// User administration as the user routes do it; the routes check first that the
// caller is an administrator. Users are global: they belong to no company.
//
//   QV_CO_TRY(auto id, co_await access::add_user(state, std::move(body)));
//   QV_CO_CHECK(co_await access::change_user(pool, id, admin, change, caller_session));
//
// Nobody may deactivate, demote or delete the own account, and no change may
// leave fewer than one other active administrator behind. A new password or a
// deactivation ends the user's sessions (the caller's own excepted). Every change
// is one transaction whose refusals come before its first write, so a refused
// change writes nothing.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "access/rows.hpp"
#include "http/api_error.hpp"
#include "http/message.hpp"
#include "access/access_records.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::access {

// Every user, inactive ones included, by user name in byte order.
boost::asio::awaitable<http::ApiResult<std::vector<ListedUser>>> load_users(storage::Pool& pool);

// Stores a new active user under a new id with the trimmed name, the password's
// hash and the trimmed e-mail address (none when blank); an administrator when
// the body says so. Refused, in this order: Validation "error.user.name_required"
// (blank name), "error.user.password_weak" (under 8 bytes), AlreadyExists "User"
// (the name is taken). The new id.
boost::asio::awaitable<http::ApiResult<std::string>> add_user(const http::AppState& state,
                                                              records::users::CreateBody body);

// Applies what `change` holds to user `id` on behalf of `current_user` (none in
// single-user mode). Refused, in this order: NotFound "User", Validation
// "error.user.self_change", "error.user.last_admin".
boost::asio::awaitable<http::ApiResult<void>> change_user(storage::Pool& pool, std::string id,
                                                          std::optional<std::string> current_user,
                                                          records::UpdateBody change, std::string caller_session);

// Deletes user `id` with its sessions and memberships. Refused, in this order:
// NotFound "User", Validation "error.user.self_delete", "error.user.last_admin".
boost::asio::awaitable<http::ApiResult<void>> remove_user_account(storage::Pool& pool, std::string id,
                                                                  std::optional<std::string> current_user);

// Gives user `id` a new password. Refused, in this order: NotFound "User",
// Validation "error.user.password_weak".
boost::asio::awaitable<http::ApiResult<void>> reset_password(const http::AppState& state, std::string id,
                                                             std::string password, std::string caller_session);

}  // namespace quorvane::access
