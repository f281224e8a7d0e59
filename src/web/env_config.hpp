#pragma once
// The start-up settings read from the environment, and the paths derived from the database URL.
//
// The long-standing settings (DATABASE_URL, QUORVANE_PORT, …) keep their lenient
// reading (an unusable port gives 8090). A setting of the server's own limits is
// read strictly: absent, it takes its default; a value that does not read stops
// the start, with a message that names the setting and the value.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace quorvane::web {

// An environment variable; absent when unset, or when it is not UTF-8.
std::optional<std::string> env(const char* name);
// An environment variable as it stands, whatever its bytes; absent when unset.
std::optional<std::string> env_bytes(const char* name);

std::string database_url(const std::optional<std::string>& value);
// "1", or "true" in any ASCII case.
bool single_user_mode(const std::optional<std::string>& value);
std::string static_dir(const std::optional<std::string>& value);
// A decimal 0..65535 with an optional leading "+"; anything else gives 8090.
std::uint16_t listen_port(const std::optional<std::string>& value);
// One IPv4 or IPv6 address; nullopt for anything else.
std::optional<boost::asio::ip::address> bind_address(const std::optional<std::string>& value);
// "127.0.0.1:8090" or "[::1]:8090".
std::string address_text(const boost::asio::ip::address& address, std::uint16_t port);

// The directory of the database file the pool opens for `url`; nullopt for an
// in-memory database, a bare file name or a URL the pool refuses.
std::optional<std::filesystem::path> database_dir(std::string_view url);
// The key file: "secret.key" in the database file's directory, else in ".".
std::filesystem::path key_file_path(std::string_view url);
// Where large replies' files go: the database file's directory, else `tmpdir`
// (TMPDIR) when set, else /tmp.
std::filesystem::path reply_file_dir(std::string_view url, const std::optional<std::string>& tmpdir);
// The most QUORVANE_REPLY_FILES_MIB may say: a TiB, far below the bytes' overflow.
inline constexpr std::uint64_t most_reply_file_mib = std::uint64_t{1} << 20;
// The bound of the reply files' bytes from QUORVANE_REPLY_FILES_MIB's value: a
// whole number of MiB up to most_reply_file_mib (0: no files); `fallback` when
// absent. Why not, for any other value.
std::expected<std::uint64_t, std::string> reply_file_bound(const std::optional<std::string>& mib,
                                                           std::uint64_t fallback);

}  // namespace quorvane::web
