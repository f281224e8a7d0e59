/*
 * Finds or creates the 32-byte secret key and seals and opens stored strings with
 * ChaCha20-Poly1305. load_or_create_secret_key tries the given text first, then the key file, and
 * creates a file only when none is found. encrypt_secret and decrypt_secret share one byte layout,
 * nonce, ciphertext, tag, and must change together. open_stored_secret adds plain values to
 * decrypt_secret, and reveal_secret turns its failures into an empty string.
 */
#include "auth/secret.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "common/files.hpp"
#include "common/random.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"

namespace quorvane::auth {
namespace {

constexpr std::string_view protected_prefix = "enc:";
constexpr std::size_t nonce_len = 12;
constexpr std::size_t tag_len = 16;
// RFC 8439: the block counter gives at most 2^32 - 1 blocks of 64 bytes per nonce.
constexpr std::uint64_t max_plaintext_len = ((std::uint64_t{1} << 32) - 1) * 64;
// A key file is 64 digits; anything much longer is not a key and is not read whole.
constexpr std::size_t max_key_file_len = 4096;

// ---- text -------------------------------------------------------------------

// A key text: 64 hex digits of either case, white space around them ignored.
std::optional<SecretKey> parse_key_text(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    auto bytes = from_hex(trim_white_space(text));
    if (!bytes || bytes->size() != SecretKey{}.size()) return std::nullopt;
    SecretKey key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

void report(std::string_view message) {
    const auto line = fmt::format("[quorvane-auth] {}\n", message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// ---- key file ---------------------------------------------------------------

class Fd {
public:
    // Owns the descriptor and closes it on every way out of the reading function. Copies are
    // deleted because two owners would close the same number twice. A negative value from a failed
    // open may be held; the destructor skips it.
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

// Only missing() lets a new key file be created. With EACCES, for one, a file may exist, and a new
// key would not open what the old one sealed.
struct ReadFailure {
    int code;  // errno
    // No such file, or a part of the path that is no directory: nothing to read.
    bool missing() const { return code == ENOENT || code == ENOTDIR; }
};

std::expected<std::string, ReadFailure> read_small_file(const std::filesystem::path& path) {
    Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.get() < 0) return std::unexpected(ReadFailure{errno});
    std::string content;
    char buffer[1024];
    // The limit is checked before each read, so at 4096 bytes one more buffer is taken and at most
    // 5120 bytes come back.
    while (content.size() <= max_key_file_len) {
        const auto n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // errno is copied before the destructor's close can change it.
        if (n < 0) return std::unexpected(ReadFailure{errno});
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

std::string write_failure(const std::filesystem::path& path, int code) {
    return fmt::format("kon keyfile niet schrijven ({}): {}", path.string(), os_error(code));
}

std::expected<SecretKey, std::string> read_key_file(const std::filesystem::path& path, std::string content) {
    if (auto key = parse_key_text(content)) return *key;
    return std::unexpected(
        fmt::format("keyfile {} bevat geen geldige sleutel (64 hex-tekens verwacht); het bestand is niet gewijzigd",
                    path.string()));
}

std::expected<SecretKey, std::string> create_key_file(const std::filesystem::path& path) {
    SecretKey key;
    const auto bytes = random_bytes(key.size());
    std::copy(bytes.begin(), bytes.end(), key.begin());

    const auto dir = path.parent_path();
    std::error_code ignored;  // a failure shows when the file is written
    if (!dir.empty()) std::filesystem::create_directories(dir, ignored);

    // A reader finds either no key file or a whole one, since the text gets its final name only
    // once written. With ExistingTarget::keep, a file already there makes the rename step fail
    // with EEXIST.
    const auto written =
        write_then_rename(temporary_beside(path), path, to_hex(key),
                          {.access = FileAccess::owner_only, .existing = ExistingTarget::keep, .sync_rename = true});
    if (written) return key;
    const FileError& failure = written.error();
    // EEXIST means a lost race only at the rename step; from another step it is an ordinary
    // failure.
    if (failure.step != FileError::Step::rename || failure.code != EEXIST)
        return std::unexpected(write_failure(path, failure.code));
    // Another process created the file first: its key is the one to use.
    auto content = read_small_file(path);
    if (!content) return std::unexpected(write_failure(path, content.error().code));
    return read_key_file(path, std::move(*content));
}

// ---- cipher -----------------------------------------------------------------

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx new_ctx() { return CipherCtx{EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free}; }

// Runs `len` bytes through an initialised context, in chunks the int-sized API takes.
template <typename Update>
bool run_cipher(Update update, EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t len, std::uint8_t* out) {
    while (len > 0) {
        // INT_MAX / 2 is 1073741823, so 3 GiB (3221225472 bytes) go through in three full chunks
        // and one of 3 bytes. An empty text makes no call and succeeds.
        const int chunk = static_cast<int>(std::min<std::size_t>(len, INT_MAX / 2));
        int written = 0;
        // The cipher gives one byte out per byte in; another count would put the following chunks
        // at wrong places.
        if (update(ctx, out, &written, in, chunk) != 1 || written != chunk) return false;
        in += chunk, out += chunk, len -= static_cast<std::size_t>(chunk);
    }
    return true;
}

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

std::unexpected<SecretError> secret_error(std::string message) {
    return std::unexpected(SecretError{std::move(message)});
}

}  // namespace

std::expected<SecretKey, std::string> load_or_create_secret_key(const std::filesystem::path& path,
                                                                const std::optional<std::string>& quorvane_secret) {
    if (quorvane_secret && is_valid_utf8(*quorvane_secret)) {
        if (auto key = parse_key_text(*quorvane_secret)) return *key;
        report("QUORVANE_SECRET is gezet maar geen 64 hex-tekens; keyfile wordt gebruikt");
    }
    auto content = read_small_file(path);
    if (content) return read_key_file(path, std::move(*content));
    if (content.error().missing()) return create_key_file(path);
    return std::unexpected(
        fmt::format("kon keyfile niet lezen ({}): {}", path.string(), os_error(content.error().code)));
}

std::expected<std::string, SecretError> encrypt_secret(const SecretKey& key, std::string_view plaintext) {
    if (plaintext.size() > max_plaintext_len) return secret_error("encrypt");
    const auto nonce = random_bytes(nonce_len);
    // The 13 bytes of "smtp password" make 12 + 13 + 16 = 41 bytes, hence 82 hex digits and 86
    // characters with the prefix.
    std::vector<std::uint8_t> sealed(nonce_len + plaintext.size() + tag_len);
    std::copy(nonce.begin(), nonce.end(), sealed.begin());

    auto ctx = new_ctx();
    std::uint8_t* body = sealed.data() + nonce_len;
    int final_len = 0;
    // The order matters: key and nonce first, then the data, and the tag only after the final
    // call, which completes it. The chain stops at the first failure.
    const bool ok = ctx &&
                    EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data()) == 1 &&
                    run_cipher(EVP_EncryptUpdate, ctx.get(), bytes_of(plaintext), plaintext.size(), body) &&
                    EVP_EncryptFinal_ex(ctx.get(), body + plaintext.size(), &final_len) == 1 && final_len == 0 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, tag_len, body + plaintext.size()) == 1;
    if (!ok) return secret_error("encrypt");
    return std::string(protected_prefix) + to_hex(sealed);
}

std::expected<std::string, SecretError> decrypt_secret(const SecretKey& key, std::string_view protected_value) {
    if (protected_value.starts_with(protected_prefix)) protected_value.remove_prefix(protected_prefix.size());
    const auto sealed = from_hex(protected_value);
    if (!sealed) return secret_error("decrypt: bad hex");
    // Under 12 bytes there is no whole nonce; from 12 to 27 the tag does not fit. Exactly 28 is an
    // empty plaintext. These checks also keep the subtraction for body_len from wrapping around.
    if (sealed->size() < nonce_len) return secret_error("decrypt: too short");
    if (sealed->size() < nonce_len + tag_len) return secret_error("decrypt");

    const std::size_t body_len = sealed->size() - nonce_len - tag_len;
    const std::uint8_t* body = sealed->data() + nonce_len;
    std::string plaintext(body_len, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(plaintext.data());
    auto ctx = new_ctx();
    int final_len = 0;
    auto* tag = const_cast<std::uint8_t*>(body + body_len);
    // The tag must be set before the final call, which compares it. Until then the bytes in
    // plaintext are unconfirmed, so they are returned only when the whole chain succeeds.
    const bool ok = ctx &&
                    EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), sealed->data()) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, tag_len, tag) == 1 &&
                    run_cipher(EVP_DecryptUpdate, ctx.get(), body, body_len, out) &&
                    EVP_DecryptFinal_ex(ctx.get(), out + body_len, &final_len) == 1;
    if (!ok) return secret_error("decrypt");
    if (!is_valid_utf8(plaintext)) return secret_error("decrypt: utf8");
    return plaintext;
}

std::expected<std::string, SecretError> open_stored_secret(const SecretKey& key, std::string_view stored) {
    // The prefix is tested here because decrypt_secret also takes bare hex: a plain password
    // "deadbeef" would otherwise be treated as sealed and fail.
    if (!stored.starts_with(protected_prefix)) return std::string(stored);
    return decrypt_secret(key, stored);
}

// An empty result can also be a stored empty value; callers that must tell the two apart need
// open_stored_secret.
std::string reveal_secret(const SecretKey& key, std::string_view stored) {
    return open_stored_secret(key, stored).value_or(std::string{});
}

}  // namespace quorvane::auth
