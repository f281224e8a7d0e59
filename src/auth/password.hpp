#pragma once
// Password hashing (Argon2id in PHC string form), verification, and the random
// generated password and token. Hashing and verifying take tens of milliseconds
// and ~19 MiB each: call them off the I/O threads.
#include <expected>
#include <string>
#include <string_view>

namespace quorvane::auth {

// A failed hash or an unreadable stored hash; callers answer it as "auth failed".
// The message is for the log only.
struct AuthError {
    std::string message;
};

// "$argon2id$v=19$m=19456,t=2,p=1$<22 salt chars>$<43 hash chars>" over the
// password's bytes exactly as given. Error text: "hash: " and Argon2's reason.
std::expected<std::string, AuthError> hash_password(std::string_view password);

// True when `password` matches `stored`. Argon2id, Argon2i and Argon2d with
// version 16 or 19 (absent means 19) and the costs written in `stored` are
// accepted. A well-formed PHC string that is not a usable Argon2 hash gives false;
// text that is no PHC string at all gives the error "parse hash: " and the reason.
std::expected<bool, AuthError> verify_password(std::string_view password, std::string_view stored);

// 16 random bytes as 22 unpadded base64 characters.
std::string generate_password();

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string generate_token_hex();

}  // namespace quorvane::auth
