#pragma once
// The rows of access's tables as its stores read them and its services hand them
// on: users, API keys, companies.
#include <optional>
#include <string>

namespace quorvane::access {

// A row of table `users`.
struct User {
    std::string id;
    std::string username;
    std::string password_hash;
    std::optional<std::string> email;
    bool active = false;
};

// A user with the administrator flag, as the administration lists it.
struct ListedUser {
    User user;
    bool is_admin = false;
};

// A row of table `api_keys`: the Argon2id hash of the key's secret and a display
// prefix, never the key itself.
struct ApiKey {
    std::string company_id;
    std::string id;
    std::string name;
    std::string prefix;
    std::string hash;
    std::string created_at;
    std::optional<std::string> last_used_at;
    bool revoked = false;
};

// A row of table `companies`, as far as it is read here.
struct Company {
    std::string id;
    std::string name;
};

}  // namespace quorvane::access
