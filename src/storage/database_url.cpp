// Reading a database URL ("sqlite:./data/quorvane.db?mode=rwc") into connection options.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/percent_encoding.hpp"
#include "common/utf8.hpp"
#include "storage/pool.hpp"

namespace quorvane::storage {
namespace {

using Kind = StorageError::Kind;

// Removes the prefix as often as it stands at the front: "sqlite:sqlite:a.db" without "sqlite:" is
// "a.db". Text that lacks the prefix comes back unchanged, and the result is a view into the
// caller's text.
std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

Result<std::string> decoded_url_part(std::string_view text, bool plus_as_space) {
    auto decoded = percent_decode(text, {.plus_as_space = plus_as_space});
    if (!decoded)
        return storage_error(Kind::invalid_url, fmt::format("invalid percent-encoding in \"{}\"", text));
    return std::move(*decoded);
}

// A database the pool's connections share and nothing else in the process sees.
std::string private_memory_uri() {
    // Each call takes a new number, giving quorvane-mem-1, then quorvane-mem-2. Connections that
    // open the same name share one database through the shared cache, so a repeated name would mix
    // the data of two pools.
    static std::atomic<std::uint64_t> next{1};
    return fmt::format("file:quorvane-mem-{}?mode=memory&cache=shared", next.fetch_add(1));
}

Result<void> read_path(std::string_view path, OpenOptions& options) {
    if (path == ":memory:") {
        options.filename = private_memory_uri();
        options.uri = true;
        options.in_memory = true;
        options.shared_cache = true;
        return {};
    }
    // In the path a "+" stays a plus sign, unlike in the query: "a+b.db" names just that file, and
    // a space is written "%20".
    auto decoded = decoded_url_part(path, false);
    if (!decoded) return std::unexpected(decoded.error());
    if (decoded->empty()) return storage_error(Kind::invalid_url, "the database URL names no file");
    if (!is_valid_utf8(*decoded))
        return storage_error(Kind::invalid_url, "the database file name is not valid UTF-8");
    // SQLite would stop at the NUL and open another file than the one named.
    if (decoded->find('\0') != std::string::npos)
        return storage_error(Kind::invalid_url, "the database file name contains a NUL character");
    options.filename = std::move(*decoded);
    return {};
}

Result<void> unknown_value(std::string_view key, std::string_view value) {
    return storage_error(Kind::invalid_url,
                         fmt::format("unknown value \"{}\" for database URL key \"{}\"", value, key));
}

// Changes options in place, so when a key such as "cache" is repeated the last value stands. An
// unknown key or value is an error rather than being ignored, so a misspelt setting does not pass
// unnoticed.
Result<void> apply_pair(std::string_view key, std::string_view value, OpenOptions& options) {
    if (key == "mode") {
        if (value == "ro") {
            options.read_only = true;
        } else if (value == "memory") {
            options.in_memory = true;
            options.shared_cache = true;
        } else if (value != "rw" && value != "rwc") {
            // "rw" and "rwc" are accepted but set nothing here, since parse_database_url turns on
            // create_if_missing for every mode.
            return unknown_value(key, value);
        }
    } else if (key == "cache") {
        if (value != "private" && value != "shared") return unknown_value(key, value);
        options.shared_cache = value == "shared";
    } else if (key == "immutable") {
        if (value == "true" || value == "1") {
            options.immutable = true;
        } else if (value == "false" || value == "0") {
            options.immutable = false;
        } else {
            return unknown_value(key, value);
        }
    } else if (key == "vfs") {
        options.vfs = std::string(value);
    } else {
        return storage_error(Kind::invalid_url, fmt::format("unknown database URL key \"{}\"", key));
    }
    return {};
}

// Form-encoded "key=value&key=value", applied in order; empty pieces are skipped.
Result<void> read_query(std::string_view query, OpenOptions& options) {
    while (!query.empty()) {
        auto end = query.find('&');
        // Without a further "&", end is npos and substr takes all that is left; the next line then
        // empties query, which ends the loop.
        auto piece = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
        if (piece.empty()) continue;
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of a key or
        // value. Only the first "=" separates: "vfs=a=b" gives the value "a=b", and a piece
        // without "=" is a key with an empty value.
        auto equals = piece.find('=');
        auto key = decoded_url_part(piece.substr(0, equals), true);
        if (!key) return std::unexpected(key.error());
        auto raw_value = equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
        auto value = decoded_url_part(raw_value, true);
        if (!value) return std::unexpected(value.error());
        if (auto applied = apply_pair(*key, *value, options); !applied) return applied;
    }
    return {};
}

}  // namespace

Result<OpenOptions> parse_database_url(std::string_view url) {
    auto rest = strip_repeated(strip_repeated(url, "sqlite://"), "sqlite:");
    // The first "?" ends the path, so a file name containing one must write it as "%3F".
    auto question = rest.find('?');
    auto path = rest.substr(0, question);
    auto query = question == std::string_view::npos ? std::string_view{} : rest.substr(question + 1);

    OpenOptions options;
    // The path is read before the query because ":memory:" sets flags that a query key such as
    // "cache" may then change.
    if (auto read = read_path(path, options); !read) return std::unexpected(read.error());
    if (auto read = read_query(query, options); !read) return std::unexpected(read.error());
    // Whatever the mode said; read-only still wins when the file is opened.
    options.create_if_missing = true;
    return options;
}

}  // namespace quorvane::storage
