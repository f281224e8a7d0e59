#pragma once
// The discovery manifests on disk: the server announces where it listens, and
// finds the manifests its siblings wrote.
//
//   discovery::write_discovery_manifest(dir, bound_address, bound_port);   // at start, after bind
//   auto palomesh = discovery::find_manifest(dir, "palomesh");
//
// All of it is blocking file work: call it at start-up or off the I/O threads.
// The directory comes from manifest_dir (manifest_rules.hpp), resolved once at
// start and kept in AppState.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "discovery/manifest_rules.hpp"

namespace quorvane::discovery {

// Writes `manifest` as `dir`/<app>.json, creating `dir` with its parents. The
// text goes to a new temporary file in `dir` first, which is then renamed over
// the manifest: a reader sees the old file or the new one, never a part, and a
// symbolic link named like the manifest is replaced, its target left alone.
// The error is the failing step's text.
std::expected<void, std::string> write_manifest(const std::filesystem::path& dir, const AppManifest& manifest);

// Every valid manifest in `dir` (files named *.json), in listing order; files
// that cannot be read or are no manifest are skipped. An unlistable directory
// gives none.
std::vector<AppManifest> read_manifests(const std::filesystem::path& dir);

// The first manifest in `dir` whose `app` is `app` byte for byte.
std::optional<AppManifest> find_manifest(const std::filesystem::path& dir, std::string_view app);

// The address siblings reach the server at: "http://127.0.0.1:<port>" when it
// is bound to 127.0.0.1 or to an any-address (0.0.0.0, ::), else the bound
// address itself, an IPv6 one in brackets ("http://[::1]:<port>").
std::string announced_base_url(const boost::asio::ip::address& bound, std::uint16_t port);

// Writes the server's own manifest for the bound address and port; a failure is
// one WARN line (target `quorvane`) and nothing else.
void write_discovery_manifest(const std::filesystem::path& dir, const boost::asio::ip::address& bound,
                              std::uint16_t port);

}  // namespace quorvane::discovery
