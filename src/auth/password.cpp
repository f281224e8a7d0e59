/*
 * Turns passwords into Argon2id hash strings and checks passwords against stored ones. Hashing
 * uses the fixed costs below with a new salt; verifying takes variant, version, costs, salt and
 * output length from the stored text, so hashes made with other settings can still verify. Stored
 * text passes through parse_phc_string and then usable_params before Argon2 runs. The functions
 * share constants and no other state.
 */
#include "auth/password.hpp"

#include <argon2.h>
#include <openssl/crypto.h>

#include <cstdint>
#include <optional>

#include "auth/phc_string.hpp"
#include "common/base64.hpp"
#include "common/random.hpp"

namespace quorvane::auth {
namespace {

// The three costs are written out again in phc_head. Change both together: verify_password
// recomputes with the costs in the text, so a difference makes new hashes fail to verify.
constexpr std::uint32_t memory_kib = 19456;
constexpr std::uint32_t passes = 2;
constexpr std::uint32_t lanes = 1;
constexpr std::size_t salt_len = 16;
constexpr std::size_t output_len = 32;
constexpr std::string_view phc_head = "$argon2id$v=19$m=19456,t=2,p=1$";

// Limits of the optional parameters.
constexpr std::size_t max_keyid_bytes = 8;
constexpr std::size_t max_data_bytes = 32;
constexpr std::uint32_t max_lanes = 0xFFFFFF;

std::optional<argon2_type> variant_of(std::string_view algorithm) {
    if (algorithm == "argon2id") return Argon2_id;
    if (algorithm == "argon2i") return Argon2_i;
    if (algorithm == "argon2d") return Argon2_d;
    return std::nullopt;
}

std::optional<std::uint32_t> version_of(const std::optional<std::uint32_t>& written) {
    if (!written || *written == ARGON2_VERSION_13) return ARGON2_VERSION_13;
    if (*written == ARGON2_VERSION_10) return ARGON2_VERSION_10;
    return std::nullopt;
}

// Ten digits at most keep the 64-bit sum from overflowing, and the last check narrows it:
// "4294967295" is accepted, "4294967296" is not. Leading zeros are allowed.
std::optional<std::uint32_t> decimal_param(const PhcString& phc, std::string_view name) {
    auto text = phc.param(name);
    if (!text || text->empty() || text->size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The settings of one stored hash, checked against Argon2's limits.
struct StoredParams {
    argon2_type type;
    std::uint32_t version;
    std::uint32_t m, t, p;
    Bytes data;  // associated data
};

std::optional<StoredParams> usable_params(const PhcString& phc) {
    auto type = variant_of(phc.algorithm);
    auto version = version_of(phc.version);
    if (!type || !version || !phc.salt || !phc.hash) return std::nullopt;
    // A parameter this code does not apply could have changed the stored hash, so an unknown name
    // makes the whole string unusable.
    for (const auto& [name, value] : phc.params)
        if (name != "m" && name != "t" && name != "p" && name != "keyid" && name != "data") return std::nullopt;
    auto m = decimal_param(phc, "m");
    auto t = decimal_param(phc, "t");
    auto p = decimal_param(phc, "p");
    // Argon2 needs at least 8 KiB per lane: with p=4, m=31 is refused and m=32 passes.
    if (!m || !t || !p || *t < 1 || *p < 1 || *p > max_lanes || *m < 8ull * *p) return std::nullopt;
    // The key id is only checked; it takes no part in the computation and is not kept.
    if (auto keyid = phc.param("keyid")) {
        auto bytes = base64_decode(*keyid);
        if (!bytes || bytes->size() > max_keyid_bytes) return std::nullopt;
    }
    Bytes data;
    if (auto text = phc.param("data")) {
        auto bytes = base64_decode(*text);
        if (!bytes || bytes->size() > max_data_bytes) return std::nullopt;
        data = std::move(*bytes);
    }
    // The parser has already held the hash to 10..64 bytes.
    if (phc.salt->size() < ARGON2_MIN_SALT_LENGTH) return std::nullopt;
    return StoredParams{*type, *version, *m, *t, *p, std::move(data)};
}

}  // namespace

std::expected<std::string, AuthError> hash_password(std::string_view password) {
    Bytes salt = quorvane::random_bytes(salt_len);
    Bytes out(output_len);
    int rc = argon2id_hash_raw(passes, memory_kib, lanes, password.data(), password.size(), salt.data(), salt.size(),
                               out.data(), out.size());
    if (rc != ARGON2_OK) return std::unexpected(AuthError{std::string("hash: ") + argon2_error_message(rc)});
    return std::string(phc_head) + base64_encode(salt, Base64Padding::without) + "$" +
           base64_encode(out, Base64Padding::without);
}

std::expected<bool, AuthError> verify_password(std::string_view password, std::string_view stored) {
    auto phc = parse_phc_string(stored);
    if (!phc) return std::unexpected(AuthError{"parse hash: " + phc.error()});
    auto params = usable_params(*phc);
    if (!params) return false;

    // Argon2 mixes the output length into its result, so the length must be the stored hash's own,
    // not output_len.
    Bytes computed(phc->hash->size());
    argon2_context ctx{};
    ctx.out = computed.data();
    ctx.outlen = static_cast<std::uint32_t>(computed.size());
    // The C interface takes non-const pointers; with the default flags the password is not wiped,
    // so the caller's bytes stay unchanged.
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    ctx.salt = phc->salt->data();
    ctx.saltlen = static_cast<std::uint32_t>(phc->salt->size());
    ctx.ad = params->data.empty() ? nullptr : params->data.data();
    ctx.adlen = static_cast<std::uint32_t>(params->data.size());
    ctx.t_cost = params->t;
    ctx.m_cost = params->m;
    ctx.lanes = params->p;
    // Threads affect only speed; the result depends on the lanes.
    ctx.threads = 1;
    ctx.version = params->version;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    if (argon2_ctx(&ctx, params->type) != ARGON2_OK) return false;
    // The comparison takes the same time wherever the bytes differ. Both sides have equal length
    // because computed was sized from the stored hash.
    return CRYPTO_memcmp(computed.data(), phc->hash->data(), computed.size()) == 0;
}

std::string generate_password() { return base64_encode(quorvane::random_bytes(16), Base64Padding::without); }

std::string generate_token_hex() { return quorvane::to_hex(quorvane::random_bytes(32)); }

}  // namespace quorvane::auth
