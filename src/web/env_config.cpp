/*
 * Turns the text of environment variables into typed settings. The parsers take the optional text,
 * not a variable's name, so reading the environment stays in `env` and `env_bytes`. Malformed text
 * is handled by setting: the port falls back to its default, while the address and the reply file
 * bound report failure. The directories of the key and reply files follow from the database URL
 * through `database_dir`.
 */
#include "web/env_config.hpp"

#include <charconv>
#include <cstdlib>

#include <boost/system/error_code.hpp>

#include "common/ascii_case.hpp"
#include "common/utf8.hpp"
#include "storage/pool.hpp"

namespace quorvane::web {

namespace {

// A whole number from 0 to `most` in decimal digits alone (no sign, blank,
// point or other base); none for any other text. from_chars takes no '+' nor
// blanks, and a '-' or an "x" ends its digits early.
std::optional<std::uint64_t> whole_number(std::string_view text, std::uint64_t most) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A number beyond 64 bits sets `error`; in "12x" the digits end early, so `end` falls short of
    // the text's end.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || number > most) return std::nullopt;
    return number;
}

}  // namespace

std::optional<std::string> env(const char* name) {
    auto value = env_bytes(name);
    // Text that is not valid UTF-8 gives the same nullopt as an unset variable.
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

std::optional<std::string> env_bytes(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // Copied, since a later change to the environment may invalidate the pointer from getenv.
    return std::string(value);
}

std::string database_url(const std::optional<std::string>& value) {
    return value.value_or("sqlite:./data/quorvane.db");
}

bool single_user_mode(const std::optional<std::string>& value) {
    return value && (*value == "1" || equals_ignoring_ascii_case(*value, "true"));
}

std::string static_dir(const std::optional<std::string>& value) {
    return value.value_or("crates/quorvane-web/static");
}

std::uint16_t listen_port(const std::optional<std::string>& value) {
    constexpr std::uint16_t fallback = 8090;
    if (!value) return fallback;
    std::string_view text = *value;
    if (text.starts_with('+')) text.remove_prefix(1);
    // At most five digits keep `number` at 99999 or less, so the loop cannot overflow; "008090" is
    // refused for its length.
    if (text.empty() || text.size() > 5) return fallback;
    unsigned number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    // "70000" gives the fallback, while "0" passes as port 0.
    return number > 65535 ? fallback : static_cast<std::uint16_t>(number);
}

std::optional<boost::asio::ip::address> bind_address(const std::optional<std::string>& value) {
    std::string text = value.value_or("127.0.0.1");
    boost::system::error_code ec;
    // Scope ids ("fe80::1%eth0") and anything but a plain address are refused.
    if (text.find('%') != std::string::npos) return std::nullopt;
    auto address = boost::asio::ip::make_address(text, ec);
    if (ec) return std::nullopt;
    return address;
}

std::string address_text(const boost::asio::ip::address& address, std::uint16_t port) {
    // The brackets keep the port apart from the address's own colons, as in "[::1]:8090".
    if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(port);
    return address.to_string() + ":" + std::to_string(port);
}

std::optional<std::filesystem::path> database_dir(std::string_view url) {
    auto options = storage::parse_database_url(url);
    if (!options || options->in_memory) return std::nullopt;
    auto parent = std::filesystem::path(options->filename).parent_path();
    // A bare file name has no parent: `key_file_path` then uses the working directory,
    // `reply_file_dir` the temporary one.
    if (parent.empty()) return std::nullopt;
    return parent;
}

std::filesystem::path key_file_path(std::string_view url) {
    return database_dir(url).value_or(".") / "secret.key";
}

std::filesystem::path reply_file_dir(std::string_view url, const std::optional<std::string>& tmpdir) {
    if (auto dir = database_dir(url)) return *dir;
    if (tmpdir && !tmpdir->empty()) return *tmpdir;
    return "/tmp";
}

std::expected<std::uint64_t, std::string> reply_file_bound(const std::optional<std::string>& mib,
                                                           std::uint64_t fallback) {
    if (!mib) return fallback;
    const auto number = whole_number(*mib, most_reply_file_mib);
    if (!number)
        return std::unexpected("\"" + *mib + "\" is not a whole number of MiB from 0 to " +
                               std::to_string(most_reply_file_mib));
    // MiB to bytes: "3" gives 3145728. The fallback above is returned unshifted, so it must be in
    // bytes already.
    return *number << 20;
}

}  // namespace quorvane::web
