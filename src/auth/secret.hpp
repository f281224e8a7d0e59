#pragma once
// Protection of stored credentials: the 32-byte secret key and the "enc:" form.
//
//   auto key = load_or_create_secret_key(dir / "secret.key", env("QUORVANE_SECRET"));
//   auto stored = encrypt_secret(*key, "smtp password");   // "enc:<hex>"
//   reveal_secret(*key, *stored);                           // "smtp password"
//
// Protected value: "enc:" + lower-case hex of nonce (12 bytes), ChaCha20-Poly1305
// ciphertext and tag (16 bytes), without associated data. Any stored text that
// does not begin with "enc:" is a plain value and is used as it stands.
// The functions keep no state and may run on any thread.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::auth {

using SecretKey = std::array<std::uint8_t, 32>;

// A failed protect or open. The message ("encrypt", "decrypt: bad hex",
// "decrypt: too short", "decrypt", "decrypt: utf8") is for the log only.
struct SecretError {
    std::string message;
};

// The key, once at start-up. `quorvane_secret` is the value of QUORVANE_SECRET
// (nullopt when unset): 64 hex digits of either case, white space around them
// ignored. When it holds no key, "[quorvane-auth] QUORVANE_SECRET is gezet maar
// geen 64 hex-tekens; keyfile wordt gebruikt" goes to standard error and the key
// file is used.
// The key file holds 64 lower-case hex digits and no line end. A missing file is
// created with owner-only access (written to a temporary file, then moved into
// place without replacing anything). An existing file is never replaced: when it
// cannot be read or holds no key, or a new file cannot be written, the error is a
// message for standard error and start-up must stop, since running on with
// another key would make every stored secret unreadable.
std::expected<SecretKey, std::string> load_or_create_secret_key(const std::filesystem::path& path,
                                                                const std::optional<std::string>& quorvane_secret);

// The protected form of `plaintext`, with a fresh random nonce each time.
std::expected<std::string, SecretError> encrypt_secret(const SecretKey& key, std::string_view plaintext);

// Opens a protected value, with or without its "enc:" prefix.
std::expected<std::string, SecretError> decrypt_secret(const SecretKey& key, std::string_view protected_value);

// The secret a stored value holds: the opened plaintext of a protected value,
// or the value itself when it is plain; the error when a protected value cannot
// be opened (wrong key, damage).
std::expected<std::string, SecretError> open_stored_secret(const SecretKey& key, std::string_view stored);

// open_stored_secret with "" for a protected value that cannot be opened. Never
// fails and writes nothing.
std::string reveal_secret(const SecretKey& key, std::string_view stored);

}  // namespace quorvane::auth
